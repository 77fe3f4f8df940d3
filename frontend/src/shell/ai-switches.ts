// The AI switches the settings dialog shows, as the native side has them: read
// at start-up, followed through the operation-index event, and the notice when a
// portable copy started on another computer turned the integration off.
import { listen as bridgeListen } from '../bridge/bridge';
import { getAiIntegrationState, getOpIndexSnapshot } from '../bridge/settings-commands';
import { notifications } from '../core/notify';

export interface AiSwitches {
  aiIntegrationEnabled: boolean;
  opIndexEnabled: boolean;
  collectionOpsEnabled: boolean;
  // Operation numbers by tree row key, for the library, tag and collection
  // trees; empty while the native side keeps no index.
  opLabels?: OpIndexLabelMaps;
}

export interface OpIndexLabelMaps {
  library: Map<string, string>;
  tag: Map<string, string>;
  collection: Map<string, string>;
}

type OpIndexEntry = { id?: unknown; label?: unknown };
type TreeName = keyof OpIndexLabelMaps;
// A patch names, per tree that changed, the badges set and those gone.
type TreeChanges = { set?: OpIndexEntry[]; gone?: unknown[] };
interface OpIndexSnapshot {
  generation?: number;
  toggleEnabled?: boolean;
  collectionOpsEnabled?: boolean;
  enabled?: boolean;
  library?: OpIndexEntry[];
  tag?: OpIndexEntry[];
  collection?: OpIndexEntry[];
  // A patch of the generation `since`: only what changed after it.
  since?: number;
  changes?: Partial<Record<TreeName, TreeChanges>>;
}

const TREES: TreeName[] = ['library', 'tag', 'collection'];
const usable = (e: OpIndexEntry): e is { id: string; label: string | number } =>
  typeof e?.id === 'string' && (typeof e.label === 'string' || typeof e.label === 'number');

const labelMap = (entries: OpIndexEntry[] | undefined): Map<string, string> =>
  new Map((Array.isArray(entries) ? entries : []).filter(usable).map((e) => [e.id, String(e.label)]));

// The maps with a patch applied: a tree that changed gets a new map (its
// tree draws its badges again), the others keep theirs.
export function withLabelChanges(held: OpIndexLabelMaps, changes: OpIndexSnapshot['changes']): OpIndexLabelMaps {
  const out = { ...held };
  for (const tree of TREES) {
    const c = changes?.[tree];
    if (!c) continue;
    const next = new Map(held[tree]);
    for (const id of Array.isArray(c.gone) ? c.gone : []) if (typeof id === 'string') next.delete(id);
    for (const e of Array.isArray(c.set) ? c.set : []) if (usable(e)) next.set(e.id, String(e.label));
    out[tree] = next;
  }
  return out;
}

export function opIndexLabelMaps(s: OpIndexSnapshot): OpIndexLabelMaps {
  const on = s.enabled === true;
  return {
    library: labelMap(on ? s.library : undefined),
    tag: labelMap(on ? s.tag : undefined),
    collection: labelMap(on ? s.collection : undefined),
  };
}

export interface AiSwitchDeps {
  readAiIntegration: () => Promise<{ enabled?: boolean } | null>;
  readOpIndex: () => Promise<OpIndexSnapshot | null>;
  listen: <T>(event: string, cb: (payload: T) => void) => () => void;
  portableAiDisabled: () => void;
  portableAiDisableFailed: () => void;
}

const defaultDeps: AiSwitchDeps = {
  readAiIntegration: getAiIntegrationState,
  readOpIndex: () => getOpIndexSnapshot<OpIndexSnapshot>(),
  listen: (event, cb) => bridgeListen(event, cb),
  portableAiDisabled: notifications.portableAiDisabled,
  portableAiDisableFailed: notifications.portableAiDisableFailed,
};

// Returns the unsubscribe; `changed` runs after every change to `into`.
export function followAiSwitches(into: AiSwitches, changed: () => void, d: AiSwitchDeps = defaultDeps): () => void {
  // A start-up read that answers after a newer event does not undo it.
  let generation = -1;
  // One whole read at a time: at 100,000 collections the page is busy with
  // one for seconds, and the patches that come meanwhile are kept and applied
  // after it where they follow on, not each answered with a read of its own.
  let reading = false;
  let held: OpIndexSnapshot[] = [];
  const take = (s: OpIndexSnapshot) => {
    if (typeof s.since === 'number') into.opLabels = withLabelChanges(into.opLabels!, s.changes);
    else into.opLabels = opIndexLabelMaps(s);
    generation = s.generation ?? 0;
    into.opIndexEnabled = s.toggleEnabled === true;
    into.collectionOpsEnabled = s.collectionOpsEnabled === true;
  };
  const readWhole = () => {
    if (reading) return;
    reading = true;
    const landed = (s: OpIndexSnapshot | null) => {
      reading = false;
      if (s && (s.generation ?? 0) >= generation) take(s);
      // What came meanwhile, in order; a patch that still does not follow on is dropped (one was missed
      // before this read), and the next change reads again.
      const kept = held.sort((a, b) => (a.generation ?? 0) - (b.generation ?? 0));
      held = [];
      for (const p of kept) if (into.opLabels && p.since === generation && (p.generation ?? 0) > generation) take(p);
      changed();
    };
    d.readOpIndex().then(landed, () => {
      reading = false;
      held = [];
    });
  };
  const applyOpIndex = (s: OpIndexSnapshot | null) => {
    if (!s || (s.generation ?? 0) < generation) return;
    if (typeof s.since === 'number') {
      // A patch of numbers not held (one missed, or the start-up read not in yet): read them whole.
      if (s.since !== generation || !into.opLabels) {
        held.push(s);
        readWhole();
        return;
      }
    }
    take(s);
    changed();
  };
  const stops = [
    d.listen<OpIndexSnapshot | null>('op-index-changed', applyOpIndex),
    d.listen<{ disabled?: boolean; failed?: boolean } | null>('portable-ai-adjusted', (p) => {
      if (p?.disabled === true) {
        into.aiIntegrationEnabled = false;
        changed();
        d.portableAiDisabled();
      }
      if (p?.failed === true) d.portableAiDisableFailed();
    }),
  ];
  // Read failures leave the switches off, as a build without the integration has them.
  d.readAiIntegration().then((s) => {
    into.aiIntegrationEnabled = s?.enabled === true;
    changed();
  }, () => {});
  readWhole();
  return () => stops.forEach((stop) => stop());
}
