// The result list's inputs: the rows, how they are shown and what kind of
// list they form (which decides the row menu), with their defaults.
import { LitElement } from 'lit';
import type { FileRow, SearchFields, SortSpec } from '../bridge/commands';
import { Shortcuts } from '../core/shortcuts';
import type { ColumnConfig } from './columns';
import type { ColumnDropPreview } from './header-gestures';
import type { RowDropPreview } from './row-reorder';
import { EMPTY_SELECTION, type Selection } from './selection';

// Where a row of a unified list comes from: its collection, and how many hold it.
export interface CollectionOrigin {
  name: string;
  count: number;
  names: string[];
}

// What a hidden list or a tab keeps to show the same place again.
export interface ListViewState {
  scrollTop: number;
  selection: Selection;
}

export class ResultListBase extends LitElement {
  static override properties = {
    rows: { attribute: false },
    query: { attribute: false },
    sort: { attribute: false },
    columnConfig: { attribute: false },
    searchFields: { attribute: false },
    rowHeight: { type: Number },
    searching: { type: Boolean },
    playingKey: { attribute: false },
    selectAutoPlay: { type: Boolean },
    selection: { state: true },
    win: { state: true },
    settingsAt: { state: true },
    playedDimEnabled: { type: Boolean },
    playedResetOnExit: { type: Boolean },
    // Row keys ("libraryId:fileId") the shell keeps: checked rows show a check
    // mark; grey rows (played) are dimmed while dimPlayed is on.
    checkedKeys: { attribute: false },
    greyKeys: { attribute: false },
    dimPlayed: { type: Boolean, attribute: 'dim-played' },
    disableSort: { type: Boolean, attribute: 'disable-sort' },
    emptyHint: { type: String, attribute: 'empty-hint' },
    // What kind of list this is: it decides the row menu's items.
    scratchList: { type: Boolean },
    pinnable: { type: Boolean },
    collectionizable: { type: Boolean },
    smartSavable: { type: Boolean, attribute: 'smart-savable' },
    itemsRemovable: { type: Boolean },
    smartList: { type: Boolean },
    unifiedList: { type: Boolean },
    collectionPaneList: { type: Boolean },
    locked: { type: Boolean },
    ownCollectionId: { attribute: false },
    dawTargetName: { attribute: false },
    indexGeneration: { attribute: false },
    // Whether a similar-segment step can start on the given row (the menu's).
    segmentPlayAvailable: { attribute: false },
    shortcuts: { attribute: false },
    noAutoSelect: { type: Boolean, attribute: 'no-auto-select' },
    // System columns: the collection's own order (with ranks or similarity
    // scores) and, in unified lists, the collection a row comes from.
    intrinsicOrder: { type: Boolean, attribute: 'intrinsic-order' },
    numberRank: { attribute: false },
    numberColumnWidth: { type: Number },
    collectionColumnWidth: { type: Number },
    collectionOrigins: { attribute: false },
    similarScores: { attribute: false },
    showSimilarScore: { type: Boolean },
    manualReorder: { type: Boolean },
    rowDrop: { state: true },
    // The playing file's chosen range, drawn in its row's waveform.
    playbackSelection: { attribute: false },
    // The same range as the transport reports it (by library and file id).
    transportSelection: { attribute: false },
    // Libraries being analysed now: their rows without a waveform wait for one.
    embeddingLibraries: { attribute: false },
    hoverAutoPlay: { type: Boolean },
    liveWidths: { state: true },
    columnDrop: { state: true },
  };
  declare rows: FileRow[];
  declare query: string;
  declare sort: SortSpec;
  declare columnConfig: ColumnConfig | undefined;
  declare searchFields: SearchFields | undefined;
  declare rowHeight: number;
  declare searching: boolean;
  declare playingKey: string | null;
  declare selectAutoPlay: boolean;
  declare selection: Selection;
  declare win: { start: number; end: number };
  declare settingsAt: { x: number; y: number } | null;
  declare playedDimEnabled: boolean;
  declare playedResetOnExit: boolean;
  declare checkedKeys: ReadonlySet<string>;
  declare greyKeys: ReadonlySet<string>;
  declare dimPlayed: boolean;
  declare disableSort: boolean;
  declare emptyHint: string;
  declare scratchList: boolean;
  declare pinnable: boolean;
  declare collectionizable: boolean;
  declare smartSavable: boolean;
  declare itemsRemovable: boolean;
  declare smartList: boolean;
  declare unifiedList: boolean;
  declare collectionPaneList: boolean;
  declare locked: boolean;
  declare ownCollectionId: number | null;
  declare dawTargetName: string | null;
  declare indexGeneration: number | null;
  declare segmentPlayAvailable: (row: FileRow | null) => boolean;
  declare shortcuts: Shortcuts;
  declare noAutoSelect: boolean;
  declare intrinsicOrder: boolean;
  declare numberRank: ReadonlyMap<string, number> | null;
  declare numberColumnWidth: number;
  declare collectionColumnWidth: number;
  declare collectionOrigins: ReadonlyMap<string, CollectionOrigin> | null;
  declare similarScores: readonly number[] | null;
  declare showSimilarScore: boolean;
  declare manualReorder: boolean;
  declare playbackSelection: { key: string; start: number; end: number } | null;
  declare transportSelection: { libraryId: number; fileId: number; start: number; end: number } | null;
  declare embeddingLibraries: ReadonlyMap<number, unknown> | null;
  // The manual reorder's ghost and drop line, in list coordinates.
  declare rowDrop: RowDropPreview | null;
  declare hoverAutoPlay: boolean;
  // A width being dragged, drawn before it is saved.
  declare liveWidths: Record<string, number>;
  // The moved column's ghost and the line where it would land.
  declare columnDrop: ColumnDropPreview | null;

  constructor() {
    super();
    this.rows = [];
    this.query = '';
    this.sort = { key: 'filename', direction: 'asc' };
    this.columnConfig = undefined;
    this.searchFields = undefined;
    this.rowHeight = 33;
    this.searching = false;
    this.playingKey = null;
    this.selectAutoPlay = false;
    this.selection = EMPTY_SELECTION;
    this.win = { start: 0, end: 0 };
    this.settingsAt = null;
    this.playedDimEnabled = true;
    this.playedResetOnExit = false;
    this.checkedKeys = new Set();
    this.greyKeys = new Set();
    this.dimPlayed = true;
    this.disableSort = false;
    this.emptyHint = '';
    this.scratchList = false;
    this.pinnable = false;
    this.collectionizable = false;
    this.smartSavable = false;
    this.itemsRemovable = false;
    this.smartList = false;
    this.unifiedList = false;
    this.collectionPaneList = false;
    this.locked = false;
    this.ownCollectionId = null;
    this.dawTargetName = null;
    this.indexGeneration = null;
    this.segmentPlayAvailable = () => false;
    this.shortcuts = new Shortcuts();
    this.noAutoSelect = false;
    this.intrinsicOrder = false;
    this.numberRank = null;
    this.numberColumnWidth = 48;
    this.collectionColumnWidth = 160;
    this.collectionOrigins = null;
    this.similarScores = null;
    this.showSimilarScore = false;
    this.manualReorder = false;
    this.playbackSelection = null;
    this.transportSelection = null;
    this.embeddingLibraries = null;
    this.rowDrop = null;
    this.hoverAutoPlay = false;
    this.liveWidths = {};
    this.columnDrop = null;
  }
}
