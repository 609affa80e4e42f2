#include "client/text/TextFilterHook.h"

#include "engine/text/InputField.h"

namespace hearth::text_detail {

namespace {
TextFilterFn g_filter = nullptr;
}

void InstallTextFilter(TextFilterFn filter) {
  g_filter = filter;
  engine::InputField::SetTextFilter(filter ? engine::InputField::TextFilter(filter) : engine::InputField::TextFilter{});
}

TextFilterFn InstalledTextFilter() { return g_filter; }

}  // namespace hearth::text_detail
