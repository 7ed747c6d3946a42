"use client";
// The dialog with a project's analysis log.

import type { LogLine } from "@/projects/analysis-log";
import { AnalysisLogList } from "@/projects/analysis-log-list";
import { Dialog, DialogContent, DialogHeader, DialogTitle } from "@/ui/dialog";

export interface AnalysisLogDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  logs: readonly LogLine[];
}

export function AnalysisLogDialog({ open, onOpenChange, logs }: AnalysisLogDialogProps) {
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent data-slot="analysis-log-dialog" className="flex h-[min(560px,calc(100vh-4rem))] flex-col sm:max-w-[42rem]">
        <DialogHeader className="flex-row items-center justify-between pr-8">
          <DialogTitle>Log di analisi</DialogTitle>
          <span className="text-caption text-muted-foreground">YOLO · GPU locale</span>
        </DialogHeader>
        <div className="min-h-0 flex-1 overflow-hidden rounded-lg border bg-background font-mono text-caption">
          <AnalysisLogList logs={logs} />
        </div>
      </DialogContent>
    </Dialog>
  );
}
