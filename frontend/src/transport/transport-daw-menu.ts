// A right click on the transport's waveform offers the DAW submenu for the
// sound shown, when there is a DAW to send to and the sound is not a scratch
// item; an entry asks the shell to send it (whole, or split at silence).
import type { FileRow } from '../bridge/commands';
import { emit } from '../core/events';
import { dawContextMenuItem } from '../dialogs/daw-flow';
import type { OvContextMenu } from '../menus/ov-context-menu';

export interface DawMenuHost extends HTMLElement {
  readonly item: FileRow | null;
  readonly dawTargetName: string | null;
  readonly pitchPercent: number;
  dawMenu(): OvContextMenu | null;
}

export class TransportDawMenu {
  constructor(private readonly host: DawMenuHost) {}

  readonly onContextMenu = (e: MouseEvent): void => {
    const h = this.host;
    if (!h.item) return;
    const entry = dawContextMenuItem([h.item], h.pitchPercent, { source: 'transport' },
      (whole) => emit(h, 'daw-transport-send-requested', { whole }), h.dawTargetName);
    if (!entry) return;
    e.preventDefault();
    e.stopPropagation();
    h.dawMenu()?.show([{ ...entry, separatorBefore: false }], e.clientX, e.clientY);
  };
}
