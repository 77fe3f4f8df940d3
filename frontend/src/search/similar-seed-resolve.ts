// Where the similar seed's file is: a scratch sound from the scratch list, a
// library sound from its details. Not found, or not answered, gives an empty
// path: the seed's menu then offers nothing, and the search goes on.
import { errorText } from '../bridge/bridge';
import { SCRATCH_LIBRARY_ID, scratchList } from '../bridge/commands';
import { getFileDetail } from '../bridge/file-commands';
import { logWarn } from '../core/log';

export async function resolveSimilarSeed(seed: { libraryId: number; fileId: number }): Promise<string> {
  try {
    if (seed.libraryId === SCRATCH_LIBRARY_ID) {
      return (await scratchList()).find((r) => r.id === seed.fileId)?.absolutePath ?? '';
    }
    const detail = await getFileDetail<{ file?: { absolutePath?: string | null } | null } | null>(seed.libraryId, seed.fileId);
    return detail?.file?.absolutePath ?? '';
  } catch (e) {
    logWarn(`類似検索シードの解決に失敗 (項目は無効化して続行): ${errorText(e)}`);
    return '';
  }
}
