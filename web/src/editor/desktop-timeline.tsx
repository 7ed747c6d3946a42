"use client";
// The editor's timeline for a fine pointer: ruler, grid, interval boxes with edge handles and the
// playhead.

import {
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
  type Ref,
} from "react";

import { cn } from "@/ui/cn";

import type { ExportSelection } from "./export-selection";
import type { Interval } from "./interval-list";
import type { PlayerController } from "./player-controller";
import type { GestureKind } from "./timeline-drag";
import { pixelsPerSecond, revealScrollLeft, trackWidth, zoomAnchorX, zoomAround, ZOOM_STEP } from "./timeline-geometry";
import { Pinch } from "./pinch";
import { TimelineGesture } from "./timeline-gesture";
import type { TimelineHandle } from "./timeline-handle";
import { TimelinePlayhead } from "./timeline-playhead";
import { TimelineRuler } from "./timeline-ruler";
import { listenTouches } from "./touch-listeners";
import { useViewWidth } from "./use-view-width";

export type DesktopTimelineHandle = TimelineHandle;

export interface DesktopTimelineProps {
  /** Seconds; the editor passes 1 while the duration is unknown. */
  duration: number;
  timeSource: PlayerController;
  intervals: readonly Interval[];
  onChangeTime: (seconds: number) => void;
  onChangeIntervals: (intervals: Interval[]) => void;
  onPausePlayback: () => void;
  onBeginEditGesture: () => void;
  onEndEditGesture: () => void;
  disabled?: boolean;
  currentIntervalIndex: number;
  selectedIntervalIds: ExportSelection;
  onToggleIntervalSelection: (index: number, additive: boolean) => void;
  onClearIntervalSelection: () => void;
  ref?: Ref<DesktopTimelineHandle>;
}

const CONTENT_HEIGHT = 84;

/** What a press landed on: the knob, a handle, a box, or the background. */
function pressTarget(target: EventTarget | null): { kind: GestureKind; index: number } {
  const element = target instanceof Element ? target : null;
  if (element?.closest("[data-playhead]")) return { kind: "scrubber", index: -1 };
  const handle = element?.closest<HTMLElement>("[data-resize-handle]");
  const box = element?.closest<HTMLElement>("[data-interval-box]");
  const index = box ? Number(box.dataset.index) : -1;
  if (handle && box) return { kind: handle.dataset.resizeHandle === "start" ? "resize-start" : "resize-end", index };
  if (box) return { kind: "interval", index };
  return { kind: "track", index: -1 };
}

/** The fine-pointer timeline: ruler, grid, interval boxes with edge handles, and the playhead. */
export function DesktopTimeline(props: DesktopTimelineProps) {
  const { duration, timeSource, intervals, disabled = false, currentIntervalIndex, selectedIntervalIds, ref } = props;
  const root = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const [zoom, setZoom] = useState(1);
  const viewWidth = useViewWidth(scroller);
  const pendingScroll = useRef<number | null>(null);

  const pps = pixelsPerSecond(duration, viewWidth, zoom);
  const contentWidth = Math.max(trackWidth(duration, pps), viewWidth);

  // The latest inputs, for handlers that outlive a render (gestures, window listeners).
  const latest = useRef({ props, pps, zoom, viewWidth });
  latest.current = { props, pps, zoom, viewWidth };

  // A zoom keeps its anchor once the content has been laid out at the new width.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el && pendingScroll.current !== null) el.scrollLeft = pendingScroll.current;
    pendingScroll.current = null;
  }, [zoom]);

  const zoomBy = useCallback((factor: number, anchorX: number) => {
    const el = scroller.current;
    if (!el) return;
    const { props: p, zoom: z, viewWidth: w } = latest.current;
    const result = zoomAround(z, factor, anchorX, el.scrollLeft, (zz) => pixelsPerSecond(p.duration, w, zz));
    if (!result) return;
    pendingScroll.current = result.scrollLeft;
    setZoom(result.zoom);
  }, []);

  const zoomStep = useCallback(
    (factor: number) => {
      const el = scroller.current;
      if (!el) return;
      const { props: p, pps: scale, viewWidth: w } = latest.current;
      zoomBy(factor, zoomAnchorX(p.timeSource.getTime() * scale, el.scrollLeft, w));
    },
    [zoomBy],
  );

  useImperativeHandle(
    ref,
    () => ({
      zoomIn: () => zoomStep(ZOOM_STEP),
      zoomOut: () => zoomStep(1 / ZOOM_STEP),
      revealTime: (seconds: number) => {
        const el = scroller.current;
        if (!el) return;
        const next = revealScrollLeft(seconds, latest.current.pps, el.scrollLeft, latest.current.viewWidth);
        if (next !== null) el.scrollLeft = next;
      },
    }),
    [zoomStep],
  );

  // Ctrl/Cmd+wheel zooms around the pointer; a plain wheel scrolls a wider track sideways.
  useEffect(() => {
    const onWheel = (event: WheelEvent) => {
      const box = root.current?.getBoundingClientRect();
      const el = scroller.current;
      if (!box || !el || latest.current.props.disabled) return;
      const inside = event.clientX >= box.left && event.clientX <= box.right && event.clientY >= box.top && event.clientY <= box.bottom;
      if (!inside) return;
      if (event.ctrlKey || event.metaKey) {
        event.preventDefault();
        zoomBy(event.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP, event.clientX - el.getBoundingClientRect().left);
        return;
      }
      if (el.scrollWidth > el.clientWidth) {
        event.preventDefault();
        el.scrollLeft += Math.abs(event.deltaX) > Math.abs(event.deltaY) ? event.deltaX : event.deltaY;
      }
    };
    window.addEventListener("wheel", onWheel, { capture: true, passive: false });
    return () => window.removeEventListener("wheel", onWheel, { capture: true });
  }, [zoomBy]);

  // Two-finger pinch zooms around the midpoint between the fingers.
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const pinch = new Pinch();
    const onTouch = (event: TouchEvent) => {
      if (event.touches.length < 2 || latest.current.props.disabled) {
        pinch.end({ length: 0 });
        return;
      }
      event.preventDefault();
      const factor = pinch.move(event.touches);
      if (factor !== null) {
        const mid = (event.touches[0].clientX + event.touches[1].clientX) / 2;
        zoomBy(factor, mid - el.getBoundingClientRect().left);
      }
    };
    const onEnd = (event: TouchEvent) => pinch.end(event.touches);
    return listenTouches(el, { start: onTouch, move: onTouch, end: onEnd });
  }, [zoomBy]);

  const contentX = (clientX: number) => {
    const el = scroller.current!;
    return clientX - el.getBoundingClientRect().left + el.scrollLeft;
  };

  const onPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    event.stopPropagation();
    if (latest.current.props.disabled || (event.pointerType === "mouse" && event.button !== 0)) return;
    const { kind, index } = pressTarget(event.target);
    const pointerId = event.pointerId;
    const gesture = new TimelineGesture(
      { kind, index, x: contentX(event.clientX), touchLike: event.pointerType !== "mouse" },
      {
        intervals: () => latest.current.props.intervals,
        pps: () => latest.current.pps,
        duration: () => latest.current.props.duration,
        isSelected: (i) => latest.current.props.selectedIntervalIds.includes(i),
      },
      {
        onChangeTime: (t) => latest.current.props.onChangeTime(t),
        onChangeIntervals: (list) => latest.current.props.onChangeIntervals(list),
        onPausePlayback: () => latest.current.props.onPausePlayback(),
        onBeginEditGesture: () => latest.current.props.onBeginEditGesture(),
        onEndEditGesture: () => latest.current.props.onEndEditGesture(),
        onToggleIntervalSelection: (i, additive) => latest.current.props.onToggleIntervalSelection(i, additive),
        onClearIntervalSelection: () => latest.current.props.onClearIntervalSelection(),
      },
    );
    const onMove = (e: PointerEvent) => {
      if (e.pointerId === pointerId) gesture.move(contentX(e.clientX));
    };
    const stop = () => {
      document.removeEventListener("pointermove", onMove);
      document.removeEventListener("pointerup", onUp);
      document.removeEventListener("pointercancel", onCancel);
    };
    const onUp = (e: PointerEvent) => {
      if (e.pointerId !== pointerId) return;
      stop();
      gesture.release(e.ctrlKey || e.metaKey);
    };
    const onCancel = (e: PointerEvent) => {
      if (e.pointerId !== pointerId) return;
      stop();
      gesture.cancel();
    };
    document.addEventListener("pointermove", onMove);
    document.addEventListener("pointerup", onUp);
    document.addEventListener("pointercancel", onCancel);
  };

  const boxes = useMemo(
    () =>
      intervals.map((interval, index) => {
        const selected = selectedIntervalIds.includes(index);
        const marked = selected || index === currentIntervalIndex;
        return (
          <div
            key={index}
            data-interval-box=""
            data-index={index}
            data-selected={selected || undefined}
            data-current={index === currentIntervalIndex || undefined}
            className={cn(
              "absolute top-[34px] h-10 cursor-grab rounded-md border interval-fill",
              marked ? "border-accent ring-2 ring-inset ring-accent/75" : "border-accent/60",
              selected ? "touch-none" : "touch-pan-x",
            )}
            style={{ left: interval.start * pps, width: Math.max((interval.end - interval.start) * pps, 4) }}
          >
            <div data-resize-handle="start" className="absolute inset-y-0 left-0 w-1.5 cursor-col-resize hover:bg-accent/40" />
            <div data-resize-handle="end" className="absolute inset-y-0 right-0 w-1.5 cursor-col-resize hover:bg-accent/40" />
          </div>
        );
      }),
    [intervals, selectedIntervalIds, currentIntervalIndex, pps],
  );

  return (
    <div ref={root} data-slot="desktop-timeline" data-disabled={disabled || undefined} className="flex select-none">
      <div className="w-[92px] shrink-0 border-r bg-foreground/[0.02]">
        <div className="h-7" />
        <div className="flex h-14 items-center px-3 text-caption tracking-wider text-muted-foreground uppercase">Video</div>
      </div>
      <div ref={scroller} data-slot="timeline-scroller" className="timeline-scroller relative min-w-0 flex-1 touch-pan-x overflow-x-auto overflow-y-hidden">
        <div
          className={cn("relative", disabled && "pointer-events-none")}
          style={{ width: contentWidth, height: CONTENT_HEIGHT }}
          onPointerDown={onPointerDown}
        >
          <div data-track="" className="absolute inset-x-0 top-7 h-14 cursor-pointer bg-background/40" />
          <TimelineRuler duration={duration} pps={pps} />
          {boxes}
          <TimelinePlayhead timeSource={timeSource} pps={pps} disabled={disabled} />
        </div>
      </div>
    </div>
  );
}
