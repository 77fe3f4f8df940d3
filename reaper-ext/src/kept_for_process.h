#pragma once
// What a load publishes to other threads (function tables, write-once texts)
// is never freed: a thread may still read it after a later load of the same
// process replaced it. Listing it here keeps it reachable for the process's
// life, so a leak checker reports only memory nothing can reach.
namespace orvane::reaper {

void keep_for_process(const void* published);

}  // namespace orvane::reaper
