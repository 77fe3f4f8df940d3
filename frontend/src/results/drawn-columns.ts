// The columns a result list draws, in order: its own columns first (the `#`
// of an ordered list, the collection a row of a combined list comes from),
// then the data columns of its configuration, each with the width it takes
// in the list's width at the current text size.
import { msg } from '@lit/localize';
import { fitColumnWidths } from './column-fit';
import { clampWidth, effectiveColumns, type Column, type ColumnConfig, type DrawnColumn } from './columns';

export interface ColumnLayout {
  // The `#` column's stored width, or null for a list without its own order.
  numberWidth: number | null;
  // The widest number a cell of the `#` column shows, when it shows nothing
  // more (no similarity score): it then gives up the room beyond that and
  // its header, as the other columns of short values do. Absent: it keeps its width.
  numberWidest?: (() => string) | null;
  // The collection column's stored width, or null for a list whose rows come from one place.
  collectionWidth: number | null;
  config: ColumnConfig | undefined;
}

// The drawn pixels a column that spares needs for its header and values
// whole (`whole`), and for its values alone (`value`).
export interface TextNeed {
  whole: number;
  value: number;
}

export function drawnColumns(layout: ColumnLayout, listWidth: number, textScale: number,
  live: Readonly<Record<string, number>> = {}, need: (c: Column) => TextNeed | undefined = () => undefined): DrawnColumn[] {
  const system: DrawnColumn[] = [];
  if (layout.numberWidth !== null) {
    const width = layout.numberWidth;
    const widest = layout.numberWidest;
    system.push({ key: '__number', label: () => '#', width, drawWidth: clampWidth(width), align: 'right', shown: true, sortable: true,
      ...(widest ? { give: 'spare' as const, widest } : {}) });
  }
  if (layout.collectionWidth !== null) {
    const width = layout.collectionWidth;
    system.push({ key: '__collection', label: () => msg('コレクション', { id: 'result-list.collection-column' }),
      width, drawWidth: clampWidth(width), align: 'left', shown: true, sortable: true, give: 'cut' });
  }
  const columns = [...system, ...effectiveColumns(layout.config)];
  const widths = fitColumnWidths(columns.map((c) => {
    const n = c.give === 'spare' ? need(c) : undefined;
    return n ? { ...c, need: n.whole, valueNeed: n.value } : c;
  }), listWidth, textScale, live);
  return columns.map((c, i) => ({ ...c, drawWidth: widths[i]! }));
}
