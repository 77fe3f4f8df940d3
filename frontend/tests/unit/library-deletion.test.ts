// Deleting a library another face removed meanwhile is what the user wanted:
// the native side's gone answer counts as done, any other refusal is shown.
import { describe, expect, test } from 'vitest';
import { useTransportForTests } from '../../src/bridge/bridge';
import { deleteLibraryWithScanCancel } from '../../src/menus/library-deletion';

const answering = (error: string) =>
  useTransportForTests({ invoke: () => Promise.reject(error), listen: () => () => {} });

describe('deleteLibraryWithScanCancel', () => {
  test.each([
    ['gone already', 'no library has the id 7: it no longer exists, or never did', { kind: 'deleted' }],
    ['another refusal', 'sqlite error: disk I/O error', { kind: 'failed', error: 'sqlite error: disk I/O error' }],
  ])('%s', async (_name, error, outcome) => {
    answering(error);
    expect(await deleteLibraryWithScanCancel(7)).toEqual(outcome);
  });
});
