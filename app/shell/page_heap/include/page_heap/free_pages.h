#pragma once
// Giving back the pages of the free blocks inside the C library's heap while
// its top stays as it is.
//
// Where the window composites in software, each layer's tiles and each canvas
// are textures of Mesa's rasteriser, large blocks of the page process's own
// heap. Once the allocator's threshold for mapping a large block on its own
// has risen, freed textures leave holes the heap keeps, so a tab the user
// closes gives nothing back. Fixing that threshold would hand each texture
// back as it is freed, but the rasteriser's compositor thread now and then
// still reads a texture just freed: with the block unmapped, or the top cut
// below it, that read crashes the page. Pages given back from inside the heap
// stay mapped and read as zeros.

namespace orvane::page_heap {

void give_back_free_pages();

}  // namespace orvane::page_heap
