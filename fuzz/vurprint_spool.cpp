// Any bytes as a spool: reading, laying out and rendering as text and on a
// memory console must never crash, whatever the records hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "apps/vurprint/page_layout.h"
#include "apps/vurprint/screen_view.h"
#include "apps/vurprint/spool_reader.h"
#include "apps/vurprint/text_output.h"
#include "platform/memory_console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const vur::SpoolReadResult spool = vur::ReadSpool(bytes);
  if (!spool.ok()) return 0;
  const vur::PrintJob job = vur::LayOutSpool(spool.records);
  (void)vur::RenderListingText(job);
  // A few keys over the screen view, on a screen smaller than the listing.
  vur::MemoryConsole console(12, 40);
  vur::Session session;
  vur::Screen screen(console, session);
  for (uint8_t scan : {0x51, 0x4d, 0x4f, 0x48, 0x4b, 0x49, 0x47})
    console.Push(vur::InputEvent::Extended(scan));
  vur::ShowListing(screen, job);
  return 0;
}
