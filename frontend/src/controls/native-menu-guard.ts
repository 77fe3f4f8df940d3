// The web view's own context menu (Back, Forward, Stop, Reload: Reload
// restarts the front-end) never opens over the program's pages. The native
// side refuses it too; this covers a page shown without that help. Runs
// after every element's own handler, which may open the program's menus.
export function guardNativeContextMenu(target: Window = window): () => void {
  const refuse = (e: Event) => e.preventDefault();
  target.addEventListener('contextmenu', refuse);
  return () => target.removeEventListener('contextmenu', refuse);
}
