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
interface OpIndexSnapshot {
  generation?: number;
  toggleEnabled?: boolean;
  collectionOpsEnabled?: boolean;
  enabled?: boolean;
  library?: OpIndexEntry[];
  tag?: OpIndexEntry[];
  collection?: OpIndexEntry[];
}

const labelMap = (entries: OpIndexEntry[] | undefined): Map<string, string> =>
  new Map((Array.isArray(entries) ? entries : [])
    .filter((e) => typeof e?.id === 'string' && (typeof e.label === 'string' || typeof e.label === 'number'))
    .map((e) => [e.id as string, String(e.label)]));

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
  const applyOpIndex = (s: OpIndexSnapshot | null) => {
    if (!s || (s.generation ?? 0) < generation) return;
    generation = s.generation ?? 0;
    into.opIndexEnabled = s.toggleEnabled === true;
    into.collectionOpsEnabled = s.collectionOpsEnabled === true;
    into.opLabels = opIndexLabelMaps(s);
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
  d.readOpIndex().then(applyOpIndex, () => {});
  return () => stops.forEach((stop) => stop());
}
