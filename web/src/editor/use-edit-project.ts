// The editing view's loading and saving: the project's intervals loaded (again whenever the
// inputs change), every change saved after a short pause, and a waiting save written when the page
// hides or goes and when the view goes.
"use client";

import { useEffect, useState, useSyncExternalStore, type Dispatch } from "react";

import { getEditData, initEditSource, saveEditIntervals } from "@/bridge/commands";
import { isInsideShell } from "@/bridge/shell";
import { errorText } from "@/ui/error-text";
import { toastError } from "@/ui/toaster";

import { EditAutosave } from "./edit-autosave";
import { queueEditCommand } from "./edit-command-queue";
import { loadEditIntervals } from "./edit-load";
import type { IntervalEditorAction } from "./interval-editor";
import type { Interval } from "./interval-list";

export interface EditLoadState {
  loading: boolean;
  error: string | null;
  videoSrc: string | null;
}

export interface EditProjectInput {
  projectId: string;
  projectVideoPath: string | null;
  projectResultsJson: string | null;
  /** The editor's list as it stands. */
  intervals: readonly Interval[];
  dispatch: Dispatch<IntervalEditorAction>;
}

export function useEditProject({ projectId, projectVideoPath, projectResultsJson, intervals, dispatch }: EditProjectInput) {
  const [load, setLoad] = useState<EditLoadState>({ loading: true, error: null, videoSrc: null });
  const [sourceMissing, setSourceMissing] = useState(false);
  const [autosave] = useState(
    () =>
      new EditAutosave({
        save: saveEditIntervals,
        onSaveFailed: (error) => toastError("Errore salvataggio", errorText(error)),
      }),
  );
  const saveStatus = useSyncExternalStore(autosave.subscribeStatus, autosave.getStatus, autosave.getStatus);

  // Loading, again whenever the inputs change; a newer load or leaving cancels an older one.
  useEffect(() => {
    let cancelled = false;
    autosave.unload();
    setLoad((l) => ({ ...l, loading: true, error: null }));
    setSourceMissing(false);
    loadEditIntervals(
      { projectId, videoPath: projectVideoPath, resultsJson: projectResultsJson, insideShell: isInsideShell() },
      {
        getEditData: (id) => queueEditCommand(() => getEditData(id)),
        initEditSource: (id, text) => queueEditCommand(() => initEditSource(id, text)),
      },
      () => cancelled,
    ).then((result) => {
      if (!result || cancelled) return;
      if (result.kind === "ready") autosave.loaded(projectId, result.intervals);
      dispatch({ type: "load", intervals: result.intervals });
      setLoad({ loading: false, error: result.kind === "error" ? result.text : null, videoSrc: result.videoSrc });
    });
    return () => {
      cancelled = true;
    };
  }, [autosave, dispatch, projectId, projectVideoPath, projectResultsJson]);

  useEffect(() => autosave.changed(projectId, intervals), [autosave, projectId, intervals]);

  // A waiting save is written when the page hides or goes, and when the editor goes. Closing the
  // window runs only the page's "beforeunload" before the page is torn down, so that counts too.
  useEffect(() => {
    const flush = () => autosave.flush();
    const onVisibility = () => {
      if (document.visibilityState === "hidden") flush();
    };
    window.addEventListener("pagehide", flush);
    window.addEventListener("beforeunload", flush);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.removeEventListener("pagehide", flush);
      window.removeEventListener("beforeunload", flush);
      document.removeEventListener("visibilitychange", onVisibility);
      autosave.dispose();
    };
  }, [autosave]);

  return { load, sourceMissing, setSourceMissing, saveStatus, autosave };
}
