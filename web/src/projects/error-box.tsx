// The box of a failure on a workspace screen.
import type * as React from "react";

/** A failure shown on a workspace screen. */
export function ErrorBox({ children }: { children: React.ReactNode }) {
  return (
    <div
      role="alert"
      data-slot="error-box"
      className="w-full rounded-lg border border-destructive/40 bg-destructive/10 px-3 py-2 text-callout text-destructive"
    >
      {children}
    </div>
  );
}
