// Finding raw-data resources in the tables that modules register.
#include "platform/resource_table.h"

namespace platform {
namespace {

const ResourceTable* program_resources = nullptr;

// Only the ASCII letters a to z change; no locale is consulted.
char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(const char* a, const char* b) {
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (AsciiUpper(*a) != AsciiUpper(*b)) return false;
  }
  // Reached at the end of either name; equal only when both end together, so "Song" and "SONGS"
  // differ.
  return *a == *b;
}

}  // namespace

void RegisterProgramResources(const ResourceTable* table) { program_resources = table; }

ResourceBytes FindResource(const ResourceTable* module, ResourceName name) {
  // A null module falls back to the registered program table.
  const ResourceTable* table = module != nullptr ? module : program_resources;
  if (table == nullptr || name == nullptr) return {nullptr, 0};
  const bool by_id = IsResourceId(name);
  const auto id = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(name));
  for (const ResourceEntry& entry : table->Entries) {
    // An identifier lookup matches only entries without a name, and a name lookup only named ones;
    // among duplicates the first entry wins.
    const bool match =
        by_id ? entry.Name == nullptr && entry.Id == id : entry.Name != nullptr && SameName(entry.Name, name);
    if (match) return {entry.Bytes, entry.Size};
  }
  return {nullptr, 0};
}

}  // namespace platform
