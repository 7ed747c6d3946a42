"use client";
// The play-area editor: the fitted video with the rectangle over it, moved by its body and resized
// by its corners.

import * as React from "react";

import { isBlankFrame } from "@/projects/frame-capture";
import { useElementSize } from "@/ui/use-element-size";
import { defaultRoi, dragRoi, fitVideo, type Roi, type RoiHandle } from "@/projects/roi-geometry";
import { cn } from "@/ui/cn";

export interface CaptureOptions {
  maxWidth?: number;
  quality?: number;
}

export interface RoiEditorHandle {
  /** The shown frame as a JPEG data URL; null without a size yet, for a black frame, or when
   *  drawing fails. */
  captureFrame(options?: CaptureOptions): string | null;
}

export interface RoiEditorProps {
  videoSrc: string;
  /** Every rectangle shown is reported, the first one (the default or `initialRoi`) at once. */
  onRoiChange: (roi: Roi) => void;
  /** The rectangle to show; a change from outside is taken over. */
  initialRoi?: Roi | null;
  /** The box fills the width (and the free height); otherwise the whole space given. */
  fitWidth?: boolean;
  /** Seconds of video to show. */
  time: number;
  onDurationChange?: (seconds: number) => void;
  /** The video element could not load the source. */
  onVideoError?: () => void;
  /** The source is known to be unusable: the box says nothing of loading (the screen says why). */
  unusable?: boolean;
  touch?: boolean;
}

// Each handle is centred on its corner.
const HANDLES: ReadonlyArray<{ handle: RoiHandle; at: string }> = [
  { handle: "nw", at: "left-0 top-0 -translate-x-1/2 -translate-y-1/2 cursor-nwse-resize" },
  { handle: "ne", at: "right-0 top-0 translate-x-1/2 -translate-y-1/2 cursor-nesw-resize" },
  { handle: "sw", at: "left-0 bottom-0 -translate-x-1/2 translate-y-1/2 cursor-nesw-resize" },
  { handle: "se", at: "right-0 bottom-0 translate-x-1/2 translate-y-1/2 cursor-nwse-resize" },
];

const sameRoi = (a: Roi | null | undefined, b: Roi | null | undefined) =>
  !!a && !!b && a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height;

/** A rectangle from elsewhere (another video's, say) cut to this frame; null when nothing of it
 *  lies inside. */
function withinFrame(roi: Roi, W: number, H: number): Roi | null {
  if (roi.x >= 0 && roi.y >= 0 && roi.width > 0 && roi.height > 0 && roi.x + roi.width <= W && roi.y + roi.height <= H) return roi;
  const x = Math.min(Math.max(0, roi.x), W);
  const y = Math.min(Math.max(0, roi.y), H);
  const width = Math.min(roi.x + roi.width, W) - x;
  const height = Math.min(roi.y + roi.height, H) - y;
  return width > 0 && height > 0 ? { x, y, width, height } : null;
}

interface Drag {
  pointerId: number;
  handle: RoiHandle | null;
  x: number;
  y: number;
  roi: Roi;
}

/** The play-area editor: the video fitted into a box with the rectangle drawn over it, moved by
 *  its body and resized by its corners. */
export const RoiEditor = React.forwardRef<RoiEditorHandle, RoiEditorProps>(function RoiEditor(
  { videoSrc, onRoiChange, initialRoi, fitWidth = false, time, onDurationChange, onVideoError, unusable = false, touch = false },
  ref,
) {
  const box = React.useRef<HTMLDivElement>(null);
  const video = React.useRef<HTMLVideoElement>(null);
  const [size, setSize] = React.useState<{ W: number; H: number } | null>(null);
  const [failedSrc, setFailedSrc] = React.useState<string | null>(null);
  const boxSize = useElementSize(box);
  const [roi, setRoi] = React.useState<Roi | null>(null);
  const shownRoi = React.useRef<Roi | null>(null);
  shownRoi.current = roi;
  const drag = React.useRef<Drag | null>(null);
  const report = React.useRef(onRoiChange);
  report.current = onRoiChange;

  const show = React.useCallback((next: Roi) => {
    setRoi(next);
    report.current(next);
  }, []);

  // The frame's size once the element knows it: WebKitGTK can report the metadata before the
  // frame's size, which then follows with a "resize" event.
  const takeSize = React.useCallback((v: HTMLVideoElement) => {
    const W = v.videoWidth;
    const H = v.videoHeight;
    if (W > 0 && H > 0) setSize((s) => (s && s.W === W && s.H === H ? s : { W, H }));
  }, []);

  // A new source: the size is known again once its frames are, which may have come before this
  // effect ran (the element loads as soon as it is committed).
  React.useEffect(() => {
    const v = video.current;
    setSize(v && v.readyState >= HTMLMediaElement.HAVE_METADATA && v.videoWidth > 0 ? { W: v.videoWidth, H: v.videoHeight } : null);
  }, [videoSrc]);

  // The first rectangle once the size is known, and any rectangle handed in later.
  React.useEffect(() => {
    if (!size) return;
    const given = initialRoi ? withinFrame(initialRoi, size.W, size.H) : null;
    if (given) {
      if (!sameRoi(given, shownRoi.current)) show(given);
      return;
    }
    if (!shownRoi.current) show(defaultRoi(size.W, size.H));
  }, [size, initialRoi, show]);

  React.useEffect(() => {
    const v = video.current;
    if (!v || !size) return;
    const duration = Number.isFinite(v.duration) ? v.duration : 0;
    const target = Math.min(Math.max(0, time), duration);
    if (Math.abs(v.currentTime - target) > 0.01) v.currentTime = target;
  }, [time, size]);

  React.useImperativeHandle(
    ref,
    () => ({
      captureFrame({ maxWidth = Number.POSITIVE_INFINITY, quality = 0.85 }: CaptureOptions = {}) {
        const v = video.current;
        if (!v || !v.videoWidth || !v.videoHeight) return null;
        try {
          const scale = Math.min(1, maxWidth / v.videoWidth);
          const canvas = document.createElement("canvas");
          canvas.width = Math.max(1, Math.round(v.videoWidth * scale));
          canvas.height = Math.max(1, Math.round(v.videoHeight * scale));
          const context = canvas.getContext("2d", { willReadFrequently: true });
          if (!context) throw new Error("Canvas 2D non disponibile");
          context.drawImage(v, 0, 0, canvas.width, canvas.height);
          if (isBlankFrame(context, canvas.width, canvas.height)) return null;
          return canvas.toDataURL("image/jpeg", quality);
        } catch (error) {
          console.warn("[Velmora] Could not capture the shown video frame:", error);
          return null;
        }
      },
    }),
    [],
  );

  const fit = size ? fitVideo(boxSize.width, boxSize.height, size.W, size.H) : null;

  const startDrag = (handle: RoiHandle | null) => (e: React.PointerEvent) => {
    if (!roi || !fit) return;
    if (e.pointerType === "mouse" && e.button !== 0) return;
    e.preventDefault();
    e.stopPropagation();
    (e.currentTarget as Element).setPointerCapture?.(e.pointerId);
    drag.current = { pointerId: e.pointerId, handle, x: e.clientX, y: e.clientY, roi };
  };
  const moveDrag = (e: React.PointerEvent) => {
    const d = drag.current;
    if (!d || d.pointerId !== e.pointerId || !fit || !size) return;
    show(dragRoi(d.roi, d.handle, (e.clientX - d.x) * fit.scaleX, (e.clientY - d.y) * fit.scaleY, size.W, size.H));
  };
  const endDrag = (e: React.PointerEvent) => {
    if (drag.current?.pointerId !== e.pointerId) return;
    // Where the pointer is let go counts, also when its last move was coalesced into the release.
    if (e.type === "pointerup") moveDrag(e);
    drag.current = null;
  };
  const dragEvents = { onPointerMove: moveDrag, onPointerUp: endDrag, onPointerCancel: endDrag, onLostPointerCapture: endDrag };

  const portrait = fitWidth && touch;
  return (
    <div
      ref={box}
      data-slot="roi-editor"
      className={cn(
        "relative w-full overflow-hidden rounded-xl bg-black touch-none select-none",
        fitWidth ? "min-h-[200px] flex-1 border" : "h-full",
        portrait && "portrait:aspect-(--video-aspect) portrait:flex-none portrait:border-0",
      )}
      style={portrait ? ({ "--video-aspect": size ? `${size.W} / ${size.H}` : "16 / 9" } as React.CSSProperties) : undefined}
    >
      <video
        ref={video}
        src={videoSrc}
        muted
        playsInline
        preload="metadata"
        crossOrigin="anonymous"
        onLoadedMetadata={(e) => {
          const v = e.currentTarget;
          v.currentTime = 0;
          takeSize(v);
          onDurationChange?.(Number.isFinite(v.duration) ? v.duration : 0);
        }}
        onResize={(e) => takeSize(e.currentTarget)}
        onError={() => {
          setFailedSrc(videoSrc);
          onVideoError?.();
        }}
        className="absolute"
        style={fit ? { left: fit.left, top: fit.top, width: fit.width, height: fit.height } : { opacity: 0 }}
      />
      {!size && !unusable && failedSrc !== videoSrc && (
        <div className="absolute inset-0 flex items-center justify-center text-callout text-muted-foreground">Caricamento video...</div>
      )}
      {fit && roi && (
        <div
          data-slot="roi-rect"
          className="absolute cursor-move border-2 border-accent bg-accent/12"
          style={{
            left: fit.left + roi.x / fit.scaleX,
            top: fit.top + roi.y / fit.scaleY,
            width: roi.width / fit.scaleX,
            height: roi.height / fit.scaleY,
          }}
          onPointerDown={startDrag(null)}
          {...dragEvents}
        >
          {HANDLES.map(({ handle, at }) => (
            <div
              key={handle}
              data-slot="roi-handle"
              data-handle={handle}
              className={cn("absolute flex items-center justify-center", touch ? "size-11" : "size-3", at)}
              onPointerDown={startDrag(handle)}
              {...dragEvents}
            >
              <span className={cn("block rounded-[2px] border border-foreground bg-accent", touch ? "size-5" : "size-3")} />
            </div>
          ))}
        </div>
      )}
    </div>
  );
});
