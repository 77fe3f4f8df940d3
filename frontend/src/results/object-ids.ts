// A small number for each object, the same for as long as the object lives:
// lets a drawing tell "the same row, metadata, set" apart from an equal copy
// without holding on to any of them. 0 for undefined, -1 for null.
export class ObjectIds {
  private ids = new WeakMap<object, number>();
  private next = 1;

  of(value: object | null | undefined): number {
    if (value === undefined) return 0;
    if (value === null) return -1;
    let id = this.ids.get(value);
    if (id === undefined) this.ids.set(value, (id = this.next++));
    return id;
  }
}
