import { describe, expect, test } from 'vitest';
import { parsePreferenceDocument } from '../../src/dialogs/preference-document';

describe('preference documents', () => {
  // The program answers the stored text; an old front-end wrote objects.
  test.each([
    ['stored text', '{"leftWidth":300,"other":1}', { leftWidth: 300, other: 1 }],
    ['an object', { leftWidth: 200 }, { leftWidth: 200 }],
    ['nothing stored', null, {}],
    ['broken text', '{left', {}],
    ['a list is not a document', '[1,2]', {}],
  ])('%s', (_, raw, doc) => {
    expect(parsePreferenceDocument(raw)).toEqual(doc);
  });
});
