"use client";
// The editor's timeline for a coarse pointer: a strip that scrolls and zooms under a fixed centre
// playhead, with drag handles on the selected interval.

import { useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type Ref } from "react";

import { invokeTouchCommand } from "@/bridge/touch-commands";

import type { Interval } from "./interval-list";
import type { AnimationFrames, PlayerController } from "./player-controller";
import type { TimelineHandle } from "./timeline-handle";
import { clampZoom, trackWidth, ZOOM_STEP } from "./timeline-geometry";
import { TouchTimelineHeader } from "./touch-timeline-header";
import { TouchTimelineRuler } from "./touch-timeline-ruler";
import { TouchTimelineTrack } from "./touch-timeline-track";
import { useViewWidth } from "./use-view-width";
import { ScrubLoop } from "./touch-scrub";
import { easeOutCubic, edgeList, REVEAL_MS, touchContentWidth, touchPixelsPerSecond } from "./touch-timeline-geometry";
import { useTouchTimelineGestures, type EdgeDragRecord } from "./use-touch-timeline-gestures";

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
const BOX_TOP = RULER_HEIGHT + (STRIP_HEIGHT - 80) / 2;

const windowFrames: AnimationFrames = {
  request: (run) => requestAnimationFrame(run),
  cancel: (handle) => cancelAnimationFrame(handle),
};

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

  const gestures = useTouchTimelineGestures({ root, scroller, latest, dragging, scrub, animateTo, cancelAnimation, zoomBy });

  return (
    <div ref={root} data-slot="touch-timeline" data-disabled={disabled || undefined} className="flex flex-col select-none">
      <TouchTimelineHeader player={player} intervals={intervals} />
      <div className="relative" style={{ height: STRIP_HEIGHT }}>
        <div
          ref={scroller}
          data-slot="touch-timeline-scroller"
          className="h-full touch-pan-x overflow-x-auto overflow-y-hidden [scrollbar-width:none] [&::-webkit-scrollbar]:hidden"
          {...gestures.strip}
        >
          <div className="relative" style={{ width: touchContentWidth(duration, pps, viewWidth), height: STRIP_HEIGHT }}>
            <TouchTimelineRuler duration={duration} pps={pps} margin={half} width={track} />
            <TouchTimelineTrack
              intervals={intervals}
              selectedIndex={selectedIndex}
              pps={pps}
              margin={half}
              top={BOX_TOP}
              disabled={disabled}
              onHandleDown={gestures.onHandleDown}
              onHandleMove={gestures.onHandleMove}
              onHandleEnd={gestures.onHandleEnd}
            />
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
