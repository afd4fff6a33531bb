// Raw-data resources: bytes linked into a program or library, registered under a name or an
// integer identifier in the resource table of the module that holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace platform {

// A resource's name or identifier in one pointer: a value below 65536 is an integer
// identifier, any other the address of a zero-terminated name.
using ResourceName = const char*;

inline ResourceName ResourceId(std::uint16_t id) {
  return reinterpret_cast<ResourceName>(static_cast<std::uintptr_t>(id));
}
inline bool IsResourceId(ResourceName name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

struct ResourceEntry {
  const char* Name;  // null for an entry registered by identifier
  std::uint16_t Id;
  const void* Bytes;
  std::uint32_t Size;
};

// The resource table of one module: a constant table the module keeps, e.g.
//   constexpr platform::ResourceEntry kEntries[] = {{"TITLESONG", 0, kSong, sizeof kSong}};
//   constexpr platform::ResourceTable kResources{kEntries};
struct ResourceTable {
  std::span<const ResourceEntry> Entries;
};

// Makes `table` the main program's resource table, the one a null module means. The program
// registers it at the start of main; null leaves the program without resources.
void RegisterProgramResources(const ResourceTable* table);

struct ResourceBytes {
  const void* Address;
  std::uint32_t Size;
};

// Looks a resource up in `module`'s table, or in the program's when `module` is null. Names
// compare without regard to ASCII case. A resource that is not found has a null address and
// size 0.
ResourceBytes FindResource(const ResourceTable* module, ResourceName name);

}  // namespace platform
