// The value last made from the same inputs (compared by identity). A view
// that draws often hands its children what it derives; made anew each time, a
// set or an object would make each child draw again for nothing.
export function lastMade<A extends unknown[], T>(make: (...inputs: A) => T): (...inputs: A) => T {
  let last: { inputs: A; value: T } | null = null;
  return (...inputs: A) => {
    if (last && last.inputs.length === inputs.length && last.inputs.every((v, i) => Object.is(v, inputs[i]))) return last.value;
    const value = make(...inputs);
    last = { inputs, value };
    return value;
  };
}
