// The suite's one patience factor (scripts/test-patience, handed to every test
// as ORVANE_TEST_PATIENCE; 3 where it is not set), for the suite's JavaScript
// as test_support/patience.h gives it to C++: a bound is what a quiet machine
// needs times the factor, and CTest's outer limits are made the same way.
const given = Number.parseInt(process.env.ORVANE_TEST_PATIENCE ?? '', 10);
export const PATIENCE = given >= 1 ? given : 3;

// The bound, in milliseconds, of a wait that a quiet machine passes well within `quietMs`.
export const patient = (quietMs) => quietMs * PATIENCE;

// A bound written for the suite's usual machine, at the factor's floor of 3
// (a load of a hundred): that bound there, and in proportion to the factor
// on a busier machine.
export const fromUsualMachine = (ms) => Math.round((ms * PATIENCE) / 3);
