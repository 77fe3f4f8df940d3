#pragma once
// The built-in UCS catalogue as the source of the UCS name look-up.
namespace orvane::assembly {

// Points startup's UCS name look-up at the data store's embedded catalogue.
// Call once before the first look-up; the rows are read on first use.
void feed_ucs_catalogue();

}  // namespace orvane::assembly
