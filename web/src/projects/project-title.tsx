"use client";
// The project header's name, renamed in place.

import { PencilIcon } from "lucide-react";
import * as React from "react";

import { renameOutcome } from "@/projects/rename-outcome";
import { cn } from "@/ui/cn";

export interface ProjectTitleProps {
  /** Null when no project is loaded. */
  name: string | null;
  /** Saves a new name (already trimmed and different). */
  onRename: (name: string) => void;
  /** Touch layouts have no pencil button. */
  touch: boolean;
}

/** The header's title: the project's name, renamed in place by a click (or the pencil button);
 *  Enter or leaving the field commits, Escape cancels, and only the first of them counts. Mount
 *  it keyed by the project. */
export function ProjectTitle({ name, onRename, touch }: ProjectTitleProps) {
  const [editing, setEditing] = React.useState(false);
  const [text, setText] = React.useState("");
  const settled = React.useRef(true);
  const input = React.useRef<HTMLInputElement>(null);

  React.useEffect(() => {
    if (!editing) return;
    input.current?.focus();
    input.current?.select();
  }, [editing]);

  const begin = () => {
    if (name === null) return;
    settled.current = false;
    setText(name);
    setEditing(true);
  };
  const finish = (commit: boolean) => {
    if (settled.current) return;
    settled.current = true;
    setEditing(false);
    if (!commit || name === null) return;
    const outcome = renameOutcome(name, input.current?.value ?? text);
    if (outcome.kind === "save") onRename(outcome.name);
  };

  if (editing)
    return (
      <input
        ref={input}
        data-slot="project-title-input"
        aria-label="Rinomina progetto"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => finish(true)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            finish(true);
          } else if (e.key === "Escape") {
            e.preventDefault();
            finish(false);
          }
        }}
        className="h-8 w-full min-w-0 rounded-md border border-border bg-border/30 px-2 text-headline text-strong outline-none focus:border-ring focus:ring-3 focus:ring-ring/50"
      />
    );

  const shown = name ?? "Velmora Studio";
  return (
    <div className="flex min-w-0 items-center gap-1">
      <h1 data-slot="project-title" title={shown} onClick={begin} className={cn("truncate text-headline text-strong", name !== null && "cursor-text")}>
        {shown}
      </h1>
      {name !== null && !touch && (
        <button
          type="button"
          aria-label="Rinomina progetto"
          onClick={begin}
          className={cn(
            "inline-flex size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground opacity-0 outline-none",
            "transition-opacity hover:bg-border/50 hover:text-foreground focus-visible:opacity-100 focus-visible:ring-2 focus-visible:ring-ring/50",
            "group-hover/header:opacity-100 group-focus-within/header:opacity-100",
          )}
        >
          <PencilIcon className="size-3.5" />
        </button>
      )}
    </div>
  );
}
