// The pool of preprocessed inputs that idle sampling holds back for later inference: the most
// recently returned input is handed out first; the pool grows to the most held at once.

export class PreparedPool<T> {
  private readonly free: T[] = [];
  /** Inputs ever made. */
  made = 0;

  constructor(private readonly make: () => T) {}

  acquire(): T {
    const input = this.free.pop();
    if (input !== undefined) return input;
    this.made += 1;
    return this.make();
  }

  release(input: T): void {
    this.free.push(input);
  }

  get available(): number {
    return this.free.length;
  }
}
