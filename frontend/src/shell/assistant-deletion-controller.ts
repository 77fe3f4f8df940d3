// Deletions an AI assistant made, as the window tells them: every one raises
// a notice naming what went and whether one undo still brings it back, so the
// user learns of it even when the assistant does not say so. A confirm token
// the assistant passed proves only that it previewed the deletion, never that
// the user agreed, and the notice says so.
import type { ReactiveController, ReactiveControllerHost } from 'lit';
import { msg, str } from '@lit/localize';
import { listen as bridgeListen } from '../bridge/bridge';

export type DeletedKind = 'tag' | 'collection' | 'smart' | 'collection_folder' | 'organizing_folder';

export interface AssistantDeletion {
  kind: DeletedKind;
  name: string;
  undoAvailable: boolean;
}

export interface AssistantDeletionDeps {
  listen: <T>(event: string, cb: (payload: T) => void) => () => void;
  announce: (text: string) => void;
}

const KINDS: readonly DeletedKind[] = ['tag', 'collection', 'smart', 'collection_folder', 'organizing_folder'];

// A payload as the program sends it, or null for anything else.
export function readDeletion(payload: unknown): AssistantDeletion | null {
  if (!payload || typeof payload !== 'object') return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.kind !== 'string' || !KINDS.includes(p.kind as DeletedKind) || typeof p.name !== 'string') return null;
  return { kind: p.kind as DeletedKind, name: p.name, undoAvailable: p.undoAvailable === true };
}

function whatWent(d: AssistantDeletion): string {
  switch (d.kind) {
    case 'tag':
      return msg(str`AI エージェントがタグ「${d.name}」を削除しました (すべてのライブラリの音から外れます)。`, { id: 'assistant-deleted.tag' });
    case 'collection':
      return msg(str`AI エージェントがコレクション「${d.name}」を削除しました。`, { id: 'assistant-deleted.collection' });
    case 'smart':
      return msg(str`AI エージェントがスマートコレクション「${d.name}」を削除しました。`, { id: 'assistant-deleted.smart' });
    case 'collection_folder':
      return msg(str`AI エージェントがコレクションフォルダ「${d.name}」を削除しました (中身は一つ上へ移りました)。`, { id: 'assistant-deleted.collection-folder' });
    case 'organizing_folder':
      return msg(str`AI エージェントが整理フォルダ「${d.name}」を削除しました (中身は一つ上へ移りました)。`, { id: 'assistant-deleted.organizing-folder' });
  }
}

export function deletionNotice(d: AssistantDeletion): string {
  const undo = d.undoAvailable
    ? msg('「元に戻す」で取り消せます。', { id: 'assistant-deleted.undo-available' })
    : msg('この削除はもう元に戻せません。', { id: 'assistant-deleted.undo-gone' });
  const token = msg('エージェントの確認トークンは削除内容をプレビューしたことを示すだけで、あなたの同意ではありません。', { id: 'assistant-deleted.token-note' });
  return `${whatWent(d)} ${undo} ${token}`;
}

export class AssistantDeletionController implements ReactiveController {
  private stop: (() => void) | null = null;

  constructor(host: ReactiveControllerHost, private readonly deps: AssistantDeletionDeps) {
    host.addController(this);
  }

  static withBridge(host: ReactiveControllerHost, announce: (text: string) => void): AssistantDeletionController {
    return new AssistantDeletionController(host, { listen: (event, cb) => bridgeListen(event, cb), announce });
  }

  hostConnected(): void {
    this.stop = this.deps.listen<unknown>('assistant-deleted', (payload) => {
      const d = readDeletion(payload);
      if (d) this.deps.announce(deletionNotice(d));
    });
  }

  hostDisconnected(): void {
    this.stop?.();
    this.stop = null;
  }
}
