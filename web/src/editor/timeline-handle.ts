// What the editor asks of either timeline: its zoom buttons and showing a time.
export interface TimelineHandle {
  zoomIn(): void;
  zoomOut(): void;
  revealTime(seconds: number): void;
}
