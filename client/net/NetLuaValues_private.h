#pragma once
// Conversions of script values to the network module's header maps and forms.
#include <optional>

#include "client/net/HTTPManager.h"
#include "lib/luabind/Value.h"

namespace hearth::netlua {

// A table of names to values (values as their text); none for nil.
std::optional<HTTPManager::Headers> ToHeaders(const luabind::Value& v);
// A table as a map form (an empty table is an empty map); none for nil.
std::optional<HTTPManager::Form> ToForm(const luabind::Value& v);
// nil, a string (text form) or a table (map form).
HTTPManager::Body ToBody(const luabind::Value& v);

}  // namespace hearth::netlua
