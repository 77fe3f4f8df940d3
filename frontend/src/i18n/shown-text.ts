// A text a view keeps to show later (a status line, a notice in a dialog).
// Kept as a function, it is worded afresh at every drawing, so a line written
// in one language reads in the next once the user switches; a plain string
// (a native refusal, a name) is shown as it is.
export type ShownText = string | (() => string);

export const wordedNow = (t: ShownText): string => (typeof t === 'function' ? t() : t);
