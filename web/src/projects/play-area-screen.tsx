"use client";
// The play-area screen: the video with its rectangle, the time slider, "Cambia video" and
// "Analizza".

import { ArrowRightIcon, Loader2Icon, Maximize2Icon } from "lucide-react";
import * as React from "react";

import { ErrorBox } from "@/projects/error-box";
import { RoiEditor, type RoiEditorHandle } from "@/projects/roi-editor";
import type { Roi } from "@/projects/roi-geometry";
import { VideoTimeSlider } from "@/projects/video-time-slider";
import { Button } from "@/ui/button";
import { Dialog, DialogContent } from "@/ui/dialog";

export interface PlayAreaScreenProps {
  videoSrc: string;
  roi: Roi | null;
  onRoiChange: (roi: Roi) => void;
  onChangeVideo: () => void;
  /** "Analizza": the shown time and the editor whose frame may become the preview. */
  onAnalyze: (time: number, editor: RoiEditorHandle | null) => void;
  isStarting: boolean;
  error: string | null;
  onVideoError?: () => void;
  /** The video cannot be used (the error says so); nothing says it is loading. */
  unusable?: boolean;
  touch: boolean;
}

const INSTRUCTION = "Trascina gli angoli del rettangolo attorno al tavolo";

/** The play-area editor: the video with the rectangle, the time slider, "Cambia video" and
 *  "Analizza". On touch layouts the editor can also be shown over the whole window. */
export function PlayAreaScreen({
  videoSrc,
  roi,
  onRoiChange,
  onChangeVideo,
  onAnalyze,
  isStarting,
  error,
  onVideoError,
  unusable = false,
  touch,
}: PlayAreaScreenProps) {
  const editor = React.useRef<RoiEditorHandle>(null);
  const [time, setTime] = React.useState(0);
  const [duration, setDuration] = React.useState(0);
  const [fullScreen, setFullScreen] = React.useState(false);

  const editorProps = {
    videoSrc,
    onRoiChange,
    initialRoi: roi,
    time,
    onDurationChange: setDuration,
    onVideoError,
    unusable,
    touch,
  };
  return (
    <div data-slot="play-area" className="mx-auto flex min-h-0 w-full max-w-[920px] flex-1 flex-col gap-4">
      <p className="text-callout text-muted-foreground">{INSTRUCTION}</p>
      {!fullScreen && (
        <div className="relative flex min-h-[200px] flex-1 flex-col touch:portrait:flex-none">
          <RoiEditor ref={editor} fitWidth {...editorProps} />
          {touch && (
            <Button
              variant="secondary"
              size="icon-lg"
              aria-label="Espandi a schermo intero"
              className="absolute top-2 right-2"
              onClick={() => setFullScreen(true)}
            >
              <Maximize2Icon />
            </Button>
          )}
        </div>
      )}
      <VideoTimeSlider time={time} duration={duration} onTimeChange={setTime} />
      <div className="flex items-center justify-between gap-3">
        <Button variant="outline" className="h-(--btn-primary-h)" onClick={onChangeVideo}>
          Cambia video
        </Button>
        <Button
          className="h-(--btn-primary-h) bg-accent text-accent-foreground hover:bg-accent-soft desk:min-w-40"
          disabled={isStarting}
          onClick={() => onAnalyze(time, editor.current)}
        >
          Analizza
          {isStarting ? <Loader2Icon className="animate-spin" /> : <ArrowRightIcon />}
        </Button>
      </div>
      {error && <ErrorBox>{error}</ErrorBox>}
      {touch && (
        <Dialog open={fullScreen} onOpenChange={setFullScreen}>
          <DialogContent
            aria-label="Area di gioco a schermo intero"
            showCloseButton={false}
            className="flex h-[100dvh] max-h-none w-screen max-w-none flex-col rounded-none p-3 sm:max-w-none"
          >
            <div className="flex items-center justify-between gap-3">
              <p className="text-callout text-muted-foreground">{INSTRUCTION}</p>
              <Button variant="secondary" onClick={() => setFullScreen(false)}>
                Fine
              </Button>
            </div>
            <div className="min-h-0 flex-1">
              <RoiEditor ref={editor} {...editorProps} />
            </div>
            <VideoTimeSlider time={time} duration={duration} onTimeChange={setTime} />
          </DialogContent>
        </Dialog>
      )}
    </div>
  );
}
