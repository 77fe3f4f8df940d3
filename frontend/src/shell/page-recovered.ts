// A page whose process died is loaded again by the program, marked in its
// address; the user learns it once, and the mark goes so nothing repeats it.
import { msg } from '@lit/localize';
import { logInfo } from '../core/log';
import { notify } from '../core/notify';

const MARK = 'recovered';

// True when the page was loaded again so.
export function tellIfRecovered(): boolean {
  const url = new URL(window.location.href);
  if (url.searchParams.get(MARK) !== '1') return false;
  url.searchParams.delete(MARK);
  window.history.replaceState(window.history.state, '', url.pathname + url.search + url.hash);
  logInfo('the page was loaded again after its process died; the user was told');
  notify.info(msg('ウィンドウの表示が止まったため、読み込み直しました。作業中の状態は保存されたところから戻っています。', { id: 'app-shell.page-recovered' }));
  return true;
}
