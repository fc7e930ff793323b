#pragma once

#include <QString>

#include <optional>

namespace platform::desktop::detail
{

// One key of a GSettings schema, or none when the schema, the key or a value of that
// type is missing: GIO aborts the process on a schema it does not know, so all of it
// is looked up first.
std::optional<QString> gsettingsString(const char* schemaId, const char* key);
std::optional<bool> gsettingsBool(const char* schemaId, const char* key);

} // namespace platform::desktop::detail
