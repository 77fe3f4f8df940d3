// How tags are shown outside the tag tree: each tag's full path ("Parent / Child")
// and its effective colour (its own, else the nearest ancestor's).
import { errorText } from '../bridge/bridge';
import { getTagTree } from '../bridge/tag-commands';
import { logWarn } from '../core/log';
import { convertTags, indexTags, inheritedColor, tagPath, type TagNodeDto } from '../trees/tag-tree-model';

export interface TagDisplays {
  paths: Map<number, string>;
  colors: Map<number, string | null>;
}

export function tagDisplaysOf(tree: readonly TagNodeDto[]): TagDisplays {
  const paths = new Map<number, string>();
  const colors = new Map<number, string | null>();
  for (const [id, node] of indexTags(convertTags(tree))) {
    paths.set(id, tagPath(node).join(' / '));
    colors.set(id, inheritedColor(node));
  }
  return { paths, colors };
}

// Read from the program; a failure keeps what was shown before (null).
export async function loadTagDisplays(): Promise<TagDisplays | null> {
  try {
    return tagDisplaysOf((await getTagTree()) ?? []);
  } catch (e) {
    logWarn(`get_tag_tree: ${errorText(e)}`);
    return null;
  }
}
