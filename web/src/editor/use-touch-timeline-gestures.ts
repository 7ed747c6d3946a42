// The touch timeline's gestures: one finger scrubs and two pinch-zoom anywhere on it, a tap on the
// strip selects an interval (or clears the selection) and goes there, and the selected interval's
// edge handles drag its start or end, scrolling the strip near its sides.
"use client";

import { useCallback, useEffect, useRef, type PointerEvent as ReactPointerEvent, type RefObject } from "react";

import { invokeTouchCommand } from "@/bridge/touch-commands";

import { Pinch } from "./pinch";
import { resizeEnd, resizeStart } from "./timeline-drag";
import { listenTouches } from "./touch-listeners";
import type { ScrubLoop } from "./touch-scrub";
import type { TouchTimelineProps } from "./touch-timeline";
import { autoScrollStep, TAP_SLOP_PX, touchTimeAt } from "./touch-timeline-geometry";

interface TapRecord {
  id: number;
  x: number;
  y: number;
  moved: boolean;
  segment: number;
}

export interface EdgeDragRecord {
  id: number;
  side: "start" | "end";
  idx: number;
  startX: number;
  startScroll: number;
  origStart: number;
  origEnd: number;
  lastX: number;
}

/** What the gestures read at the moment they run. */
export interface TouchTimelineLatest {
  props: TouchTimelineProps;
  pps: number;
  /** Half the view's width: the strip's left margin. */
  half: number;
}

export interface TouchTimelineGestureDeps {
  root: RefObject<HTMLDivElement | null>;
  scroller: RefObject<HTMLDivElement | null>;
  latest: RefObject<TouchTimelineLatest>;
  /** The edge drag under way; the timeline does not follow the playhead during one. */
  dragging: RefObject<EdgeDragRecord | null>;
  scrub: ScrubLoop;
  animateTo: (t: number) => void;
  cancelAnimation: () => void;
  zoomBy: (factor: number) => void;
}

export function useTouchTimelineGestures({ root, scroller, latest, dragging, scrub, animateTo, cancelAnimation, zoomBy }: TouchTimelineGestureDeps) {
  const autoScroll = useRef<number | null>(null);
  const tap = useRef<TapRecord | null>(null);

  useEffect(
    () => () => {
      if (autoScroll.current !== null) cancelAnimationFrame(autoScroll.current);
    },
    [],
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
  }, [root, latest, scrub, cancelAnimation, zoomBy]);

  // Taps on the strip: on an interval select it and go to its start; elsewhere clear and go there.
  const strip = {
    onPointerDown: (event: ReactPointerEvent<HTMLDivElement>) => {
      const target = event.target instanceof Element ? event.target : null;
      if (latest.current.props.disabled || target?.closest("[data-edge-handle]")) return;
      const box = target?.closest<HTMLElement>("[data-interval-box]");
      tap.current = { id: event.pointerId, x: event.clientX, y: event.clientY, moved: false, segment: box ? Number(box.dataset.idx) : -1 };
    },
    onPointerMove: (event: ReactPointerEvent<HTMLDivElement>) => {
      const t = tap.current;
      if (t && t.id === event.pointerId && Math.hypot(event.clientX - t.x, event.clientY - t.y) > TAP_SLOP_PX) t.moved = true;
    },
    onPointerUp: (event: ReactPointerEvent<HTMLDivElement>) => {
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
    },
    onPointerCancel: () => {
      tap.current = null;
    },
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
  }, [dragging, scroller, latest]);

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
      const view = scroller.current;
      if (!d || !view) return;
      const rect = view.getBoundingClientRect();
      const step = autoScrollStep(d.lastX, rect.left, rect.right);
      if (step !== 0) {
        view.scrollLeft += step;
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

  return { strip, onHandleDown, onHandleMove, onHandleEnd };
}
