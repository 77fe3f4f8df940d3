// How tags are shown outside the tag tree: each tag's name, its full path
// ("Parent / Child") and its effective colour (its own, else the nearest
// ancestor's); and the tags a chip keeps (a search's, a pin's, a history
// entry's) named by them anew.
import { errorText } from '../bridge/bridge';
import { getTagTree } from '../bridge/tag-commands';
import { logWarn } from '../core/log';
import { convertTags, indexTags, inheritedColor, tagPath, type TagNodeDto } from '../trees/tag-tree-model';

export interface TagDisplays {
  names: Map<number, string>;
  paths: Map<number, string>;
  colors: Map<number, string | null>;
}

export const NO_TAG_DISPLAYS: TagDisplays = { names: new Map(), paths: new Map(), colors: new Map() };

export function tagDisplaysOf(tree: readonly TagNodeDto[]): TagDisplays {
  const names = new Map<number, string>();
  const paths = new Map<number, string>();
  const colors = new Map<number, string | null>();
  for (const [id, node] of indexTags(convertTags(tree))) {
    names.set(id, node.label);
    paths.set(id, tagPath(node).join(' / '));
    colors.set(id, inheritedColor(node));
  }
  return { names, paths, colors };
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

export interface ShownTag {
  id: number;
  label: string;
  color: string | null;
}

// `tags` as the tag tree has them now: a renamed tag reads its new name (its
// full path with `fullPath`), a recoloured one its colour, a deleted one is
// left out. The same array when nothing changed, so that its holder need not
// be written again.
export function relabelTags<T extends ShownTag>(tags: T[], displays: TagDisplays, fullPath: boolean): T[] {
  let changed = false;
  const next: T[] = [];
  for (const t of tags) {
    const label = (fullPath ? displays.paths : displays.names).get(t.id);
    if (label === undefined) {
      changed = true;
      continue;
    }
    const color = displays.colors.get(t.id) ?? null;
    if (label === t.label && color === t.color) next.push(t);
    else {
      changed = true;
      next.push({ ...t, label, color });
    }
  }
  return changed ? next : tags;
}
