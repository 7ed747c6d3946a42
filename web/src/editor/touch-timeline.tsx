"use client";
// The editor's timeline for a coarse pointer: a strip that scrolls and zooms under a fixed centre
// playhead, with drag handles on the selected interval.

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

import { invokeTouchCommand } from "@/bridge/touch-commands";
import { cn } from "@/ui/cn";

import { EdgeHandle } from "./edge-handle";
import { Pinch } from "./pinch";
import type { Interval } from "./interval-list";
import type { AnimationFrames, PlayerController } from "./player-controller";
import { resizeEnd, resizeStart } from "./timeline-drag";
import type { TimelineHandle } from "./timeline-handle";
import { clampZoom, labelStep, labelTimes, tickStep, trackWidth, ZOOM_STEP } from "./timeline-geometry";
import { formatRulerTime } from "./time-format";
import { listenTouches } from "./touch-listeners";
import { TouchTimelineHeader } from "./touch-timeline-header";
import { useViewWidth } from "./use-view-width";
import { ScrubLoop } from "./touch-scrub";
import {
  autoScrollStep,
  easeOutCubic,
  edgeList,
  REVEAL_MS,
  TAP_SLOP_PX,
  touchContentWidth,
  touchPixelsPerSecond,
  touchTimeAt,
} from "./touch-timeline-geometry";

export type TouchTimelineHandle = TimelineHandle;

export interface TouchTimelineProps {
  /** Seconds; the editor passes 1 while the duration is unknown. */
  duration: number;
  player: PlayerController;
  intervals: readonly Interval[];
  /** The single selection index, or -1. */
  selectedIndex: number;
  onSelectOnly: (index: number) => void;
  onClearSelection: () => void;
  onChangeIntervals: (intervals: Interval[]) => void;
  onBeginEditGesture: () => void;
  onEndEditGesture: () => void;
  /** No taps and no edge handles; scrubbing still seeks. */
  disabled?: boolean;
  ref?: Ref<TouchTimelineHandle>;
}

const STRIP_HEIGHT = 128;
const RULER_HEIGHT = 24;
const BOX_HEIGHT = 56;
const BOX_TOP = RULER_HEIGHT + (STRIP_HEIGHT - 80) / 2;

const windowFrames: AnimationFrames = {
  request: (run) => requestAnimationFrame(run),
  cancel: (handle) => cancelAnimationFrame(handle),
};

interface TapRecord {
  id: number;
  x: number;
  y: number;
  moved: boolean;
  segment: number;
}

interface EdgeDragRecord {
  id: number;
  side: "start" | "end";
  idx: number;
  startX: number;
  startScroll: number;
  origStart: number;
  origEnd: number;
  lastX: number;
}

/** The coarse-pointer timeline: the strip scrolls under a fixed centre playhead. */
export function TouchTimeline(props: TouchTimelineProps) {
  const { duration, player, intervals, selectedIndex, disabled = false, ref } = props;
  const root = useRef<HTMLDivElement>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const [zoom, setZoom] = useState(1);
  const viewWidth = useViewWidth(scroller);
  const half = viewWidth / 2;
  const pps = touchPixelsPerSecond(duration, viewWidth, zoom);
  const track = trackWidth(duration, pps);
  const edges = useMemo(() => edgeList(intervals), [intervals]);

  const latest = useRef({ props, pps, half, edges, zoom, viewWidth });
  latest.current = { props, pps, half, edges, zoom, viewWidth };
  const animation = useRef<number | null>(null);
  const dragging = useRef<EdgeDragRecord | null>(null);
  const autoScroll = useRef<number | null>(null);
  const tap = useRef<TapRecord | null>(null);
  const pendingOffset = useRef<number | null>(null);

  const scrub = useMemo(
    () =>
      new ScrubLoop(
        {
          readOffset: () => scroller.current?.scrollLeft ?? 0,
          pps: () => latest.current.pps,
          duration: () => latest.current.props.duration,
          edges: () => latest.current.edges,
          seek: (t) => latest.current.props.player.seek(t),
          tick: () => invokeTouchCommand("haptic_tick"),
          now: () => performance.now(),
        },
        windowFrames,
      ),
    [],
  );

  const cancelAnimation = useCallback(() => {
    if (animation.current !== null) cancelAnimationFrame(animation.current);
    animation.current = null;
  }, []);

  /** Scrolls the strip to time t over 220 ms, easing out. */
  const animateTo = useCallback(
    (t: number) => {
      const el = scroller.current;
      if (!el) return;
      cancelAnimation();
      const from = el.scrollLeft;
      const to = t * latest.current.pps;
      const began = performance.now();
      const step = () => {
        const p = Math.min(1, (performance.now() - began) / REVEAL_MS);
        el.scrollLeft = from + (to - from) * easeOutCubic(p);
        animation.current = p < 1 ? requestAnimationFrame(step) : null;
      };
      animation.current = requestAnimationFrame(step);
    },
    [cancelAnimation],
  );

  const follow = useCallback(() => {
    const el = scroller.current;
    if (!el || scrub.active || animation.current !== null || dragging.current) return;
    el.scrollLeft = latest.current.props.player.getTime() * latest.current.pps;
  }, [scrub]);

  // A new scale keeps the playhead time under the centre.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el && pendingOffset.current !== null) el.scrollLeft = pendingOffset.current;
    else if (!scrub.active && !dragging.current) follow();
    pendingOffset.current = null;
  }, [pps, viewWidth, follow, scrub]);

  useEffect(() => player.subscribeTime(follow), [player, follow]);

  useEffect(
    () => () => {
      scrub.stop();
      cancelAnimation();
      if (autoScroll.current !== null) cancelAnimationFrame(autoScroll.current);
    },
    [scrub, cancelAnimation],
  );

  const zoomBy = useCallback((factor: number) => {
    const { zoom: z, props: p, viewWidth: w } = latest.current;
    const next = clampZoom(z * factor);
    if (next === z) return;
    pendingOffset.current = p.player.getTime() * touchPixelsPerSecond(p.duration, w, next);
    setZoom(next);
  }, []);

  useImperativeHandle(
    ref,
    () => ({
      zoomIn: () => zoomBy(ZOOM_STEP),
      zoomOut: () => zoomBy(1 / ZOOM_STEP),
      revealTime: (seconds: number) => {
        if (scroller.current) scroller.current.scrollLeft = seconds * latest.current.pps;
      },
    }),
    [zoomBy],
  );

  // Fingers on the timeline: scrubbing with one, pinch zoom with two.
  useEffect(() => {
    const el = root.current;
    if (!el) return;
    const pinch = new Pinch();
    const onStart = (event: TouchEvent) => {
      const p = latest.current.props.player;
      if (p.getState().isPlaying) p.pause();
      cancelAnimation();
      if (event.touches.length >= 2) {
        event.preventDefault();
        pinch.move(event.touches);
        return;
      }
      if (event.target instanceof Element && event.target.closest("[data-edge-handle]")) return;
      scrub.fingerDown = true;
      invokeTouchCommand("haptic_prepare");
      scrub.start(p.getTime());
    };
    const onMove = (event: TouchEvent) => {
      if (event.touches.length < 2) return;
      event.preventDefault();
      const factor = pinch.move(event.touches);
      if (factor !== null) zoomBy(factor);
    };
    const onEnd = (event: TouchEvent) => {
      pinch.end(event.touches);
      if (event.touches.length === 0) scrub.fingerDown = false;
    };
    return listenTouches(el, { start: onStart, move: onMove, end: onEnd });
  }, [scrub, cancelAnimation, zoomBy]);

  // Taps on the strip: on an interval select it and go to its start; elsewhere clear and go there.
  const onStripPointerDown = (event: ReactPointerEvent<HTMLDivElement>) => {
    const target = event.target instanceof Element ? event.target : null;
    if (latest.current.props.disabled || target?.closest("[data-edge-handle]")) return;
    const box = target?.closest<HTMLElement>("[data-interval-box]");
    tap.current = { id: event.pointerId, x: event.clientX, y: event.clientY, moved: false, segment: box ? Number(box.dataset.idx) : -1 };
  };
  const onStripPointerMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const t = tap.current;
    if (t && t.id === event.pointerId && Math.hypot(event.clientX - t.x, event.clientY - t.y) > TAP_SLOP_PX) t.moved = true;
  };
  const onStripPointerUp = (event: ReactPointerEvent<HTMLDivElement>) => {
    const t = tap.current;
    if (!t || t.id !== event.pointerId) return;
    tap.current = null;
    if (t.moved) return;
    const el = scroller.current!;
    const { props: p, pps: scale, half: m } = latest.current;
    scrub.stop();
    if (t.segment >= 0 && t.segment < p.intervals.length) {
      const start = p.intervals[t.segment].start;
      p.onSelectOnly(t.segment);
      p.player.seek(start);
      animateTo(start);
      return;
    }
    p.onClearSelection();
    const time = touchTimeAt(event.clientX - el.getBoundingClientRect().left + el.scrollLeft, m, scale, p.duration);
    p.player.seek(time);
    animateTo(time);
  };

  // Dragging an edge of the selected interval, with auto-scroll near the strip's sides.
  const applyDrag = useCallback(() => {
    const d = dragging.current;
    const el = scroller.current;
    if (!d || !el) return;
    const { props: p, pps: scale } = latest.current;
    const dt = (d.lastX - d.startX + (el.scrollLeft - d.startScroll)) / scale;
    const result = d.side === "start" ? resizeStart(p.intervals, d.idx, d.origStart, dt) : resizeEnd(p.intervals, d.idx, d.origEnd, dt, p.duration);
    if (!result) return;
    p.onChangeIntervals(result.intervals);
    p.player.seek(result.time);
  }, []);

  const onHandleDown = (side: "start" | "end") => (event: ReactPointerEvent<HTMLDivElement>) => {
    event.stopPropagation();
    const { props: p } = latest.current;
    const el = scroller.current;
    const interval = p.intervals[p.selectedIndex];
    if (p.disabled || !el || !interval) return;
    event.currentTarget.setPointerCapture?.(event.pointerId);
    cancelAnimation();
    scrub.stop();
    p.player.pause();
    p.onBeginEditGesture();
    dragging.current = {
      id: event.pointerId,
      side,
      idx: p.selectedIndex,
      startX: event.clientX,
      startScroll: el.scrollLeft,
      origStart: interval.start,
      origEnd: interval.end,
      lastX: event.clientX,
    };
    p.player.seek(side === "start" ? interval.start : interval.end);
    const loop = () => {
      const d = dragging.current;
      const strip = scroller.current;
      if (!d || !strip) return;
      const rect = strip.getBoundingClientRect();
      const step = autoScrollStep(d.lastX, rect.left, rect.right);
      if (step !== 0) {
        strip.scrollLeft += step;
        applyDrag();
      }
      autoScroll.current = requestAnimationFrame(loop);
    };
    autoScroll.current = requestAnimationFrame(loop);
  };
  const onHandleMove = (event: ReactPointerEvent<HTMLDivElement>) => {
    const d = dragging.current;
    if (!d || d.id !== event.pointerId) return;
    d.lastX = event.clientX;
    applyDrag();
  };
  const onHandleEnd = (event: ReactPointerEvent<HTMLDivElement>) => {
    const d = dragging.current;
    if (!d || d.id !== event.pointerId) return;
    dragging.current = null;
    if (autoScroll.current !== null) cancelAnimationFrame(autoScroll.current);
    autoScroll.current = null;
    const p = latest.current.props;
    p.onEndEditGesture();
    const interval = p.intervals[d.idx];
    if (!interval) return;
    const edge = d.side === "start" ? interval.start : interval.end;
    p.player.seek(edge);
    animateTo(edge);
  };

  const tick = tickStep(pps, duration);
  const ruler = useMemo(() => {
    const step = labelStep(tick, pps);
    const lineCount = duration >= 0 && tick > 0 ? Math.floor(duration / tick + 1e-9) + 1 : 0;
    return (
      <>
        <div data-ruler="" className="absolute top-0 h-6 border-b" style={{ left: half, width: track }}>
          {labelTimes(duration, step).map((t) => (
            <span
              key={t}
              className="pointer-events-none absolute top-1 text-caption leading-none text-muted-foreground tabular-nums"
              style={{ left: t * pps + 3 }}
            >
              {formatRulerTime(t)}
            </span>
          ))}
        </div>
        <div className="pointer-events-none absolute top-6 bottom-0" style={{ left: half, width: track }}>
          {Array.from({ length: lineCount }, (_, i) => (
            <div key={i} className="absolute top-0 bottom-0 w-px bg-border/50" style={{ left: i * tick * pps, opacity: i % 2 === 0 ? 0.7 : 0.4 }} />
          ))}
        </div>
      </>
    );
  }, [duration, half, pps, tick, track]);

  const selected = selectedIndex >= 0 && selectedIndex < intervals.length ? intervals[selectedIndex] : null;
  const selectedLeft = selected ? half + selected.start * pps : 0;
  const selectedRight = selected ? selectedLeft + Math.max((selected.end - selected.start) * pps, 4) : 0;

  return (
    <div ref={root} data-slot="touch-timeline" data-disabled={disabled || undefined} className="flex flex-col select-none">
      <TouchTimelineHeader player={player} intervals={intervals} />
      <div className="relative" style={{ height: STRIP_HEIGHT }}>
        <div
          ref={scroller}
          data-slot="touch-timeline-scroller"
          className="h-full touch-pan-x overflow-x-auto overflow-y-hidden [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
          onPointerDown={onStripPointerDown}
          onPointerMove={onStripPointerMove}
          onPointerUp={onStripPointerUp}
          onPointerCancel={() => {
            tap.current = null;
          }}
        >
          <div className="relative" style={{ width: touchContentWidth(duration, pps, viewWidth), height: STRIP_HEIGHT }}>
            {ruler}
            {intervals.map((interval, index) => {
              const isSelected = index === selectedIndex;
              return (
                <div
                  key={index}
                  data-interval-box=""
                  data-idx={index}
                  data-selected={isSelected || undefined}
                  className={cn(
                    "absolute rounded-md border interval-fill",
                    isSelected ? "z-10 border-accent ring-2 ring-inset ring-accent/85" : "border-accent/60",
                  )}
                  style={{
                    left: half + interval.start * pps,
                    top: BOX_TOP,
                    height: BOX_HEIGHT,
                    width: Math.max((interval.end - interval.start) * pps, 4),
                  }}
                />
              );
            })}
            {selected && !disabled && (
              <>
                {(["start", "end"] as const).map((side) => (
                  <EdgeHandle
                    key={side}
                    side={side}
                    boxLeft={selectedLeft}
                    boxRight={selectedRight}
                    boxTop={BOX_TOP}
                    boxHeight={BOX_HEIGHT}
                    onPointerDown={onHandleDown(side)}
                    onPointerMove={onHandleMove}
                    onPointerEnd={onHandleEnd}
                  />
                ))}
              </>
            )}
          </div>
        </div>
        <div
          aria-hidden="true"
          data-slot="touch-timeline-playhead"
          className="pointer-events-none absolute top-0 bottom-0 left-1/2 z-30 w-0.5 -translate-x-1/2 bg-accent"
        >
          <div className="absolute top-0 left-1/2 size-[11px] -translate-x-1/2 rounded-b-[6px] bg-accent" />
        </div>
      </div>
    </div>
  );
}
