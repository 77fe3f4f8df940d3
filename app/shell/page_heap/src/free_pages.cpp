#include "page_heap/free_pages.h"

#include <malloc.h>

#include <cstddef>

namespace orvane::page_heap {
namespace {

// malloc_trim leaves this much free at the heap's top: more than any top.
constexpr std::size_t kWholeTop = std::size_t{1} << 40;

}  // namespace

void give_back_free_pages() { malloc_trim(kWholeTop); }

}  // namespace orvane::page_heap
