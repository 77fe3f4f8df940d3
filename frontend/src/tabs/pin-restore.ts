// Which pin tabs come back at start: the saved tabs matched to the pins the
// program still has (by id, else by name, else in order when no id matched at
// all, as after the database was rebuilt), each named as its pin is now and
// keeping its conditions (and a default label while the pin keeps its
// default name); then a bare tab for every pin no saved tab names.
import type { PinTab } from './result-tabs';
import { MAX_PINS } from './tab-model';

export interface LivePin {
  id: number | string;
  name: string;
}

export interface RestoredPins {
  tabs: PinTab[];
  activeId: string;
  // How many tabs there were when more than fit; null when all fit.
  cutFrom: number | null;
}

export interface PinFeatures {
  tags: boolean;
  semanticSearch: boolean;
}

export function restorePinTabs(saved: readonly PinTab[], savedActive: string, pins: readonly LivePin[], features: PinFeatures,
  searchTab: string): RestoredPins {
  const seen = new Set<string>();
  const tabs: PinTab[] = [];
  for (const t of saved) {
    if (seen.has(t.id)) continue;  // the first of two with one id wins
    seen.add(t.id);
    tabs.push(t);
  }
  const pinOf = new Map<number, number>();  // saved tab index → pin index
  const taken = new Set<number>();
  const take = (tab: number, pin: number) => {
    pinOf.set(tab, pin);
    taken.add(pin);
  };
  tabs.forEach((t, i) => {
    const pin = pins.findIndex((p) => String(p.id) === t.id);
    if (pin >= 0 && !taken.has(pin)) take(i, pin);
  });
  const matchedById = pinOf.size > 0;
  tabs.forEach((t, i) => {
    if (pinOf.has(i) || !t.label) return;
    const pin = pins.findIndex((p, j) => !taken.has(j) && p.name === t.label);
    if (pin >= 0) take(i, pin);
  });
  if (!matchedById) {
    const free = pins.map((_, j) => j).filter((j) => !taken.has(j));
    tabs.forEach((_, i) => {
      if (!pinOf.has(i) && free.length) take(i, free.shift()!);
    });
  }
  const restored: PinTab[] = [];
  let activeId = searchTab;
  tabs.forEach((t, i) => {
    const pin = pinOf.get(i);
    if (pin === undefined) return;
    const id = String(pins[pin].id);
    if (t.id === savedActive) activeId = id;
    // A default label stays one while the pin keeps the name it was given;
    // renamed since, the pin's name is its label.
    const autoLabel = typeof t.autoLabel === 'number' && pins[pin].name === t.label ? t.autoLabel : null;
    restored.push({
      id, label: pins[pin].name, ...(autoLabel === null ? {} : { autoLabel }), query: t.query ?? '', scope: t.scope ?? [], tags: features.tags ? t.tags ?? [] : [],
      similarSeed: t.similarSeed ?? null, semanticQuery: features.semanticSearch ? t.semanticQuery ?? null : null,
    });
  });
  pins.forEach((p, j) => {
    if (!taken.has(j)) restored.push({ id: String(p.id), label: p.name, query: '', scope: [], tags: [], similarSeed: null, semanticQuery: null });
  });
  const cutFrom = restored.length > MAX_PINS ? restored.length : null;
  const kept = restored.slice(0, MAX_PINS);
  if (!kept.some((t) => t.id === activeId)) activeId = searchTab;
  return { tabs: kept, activeId, cutFrom };
}
