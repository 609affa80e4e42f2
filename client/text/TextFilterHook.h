#pragma once
// Where the filter meets the input fields: installs (or, with nullptr,
// removes) the one static text filter that every text assigned to an input
// field passes through.
#include <string>

namespace hearth::text_detail {

using TextFilterFn = std::string (*)(const std::string&);
void InstallTextFilter(TextFilterFn filter);
TextFilterFn InstalledTextFilter();

}  // namespace hearth::text_detail
