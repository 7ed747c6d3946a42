// Two-finger pinch: each move zooms by the ratio of the fingers' spread to the previous one.

export interface TouchPoints {
  readonly length: number;
  [index: number]: { clientX: number; clientY: number };
}

export class Pinch {
  private spread: number | null = null;

  /** Two or more fingers are down: answers the zoom factor since the last call, or null for the
   *  first spread of a pinch. */
  move(touches: TouchPoints): number | null {
    const now = Math.hypot(touches[0].clientX - touches[1].clientX, touches[0].clientY - touches[1].clientY);
    const before = this.spread;
    this.spread = now;
    return before !== null && before > 0 && now > 0 ? now / before : null;
  }

  /** Fewer than two fingers end the pinch. */
  end(touches: TouchPoints): void {
    if (touches.length < 2) this.spread = null;
  }
}
