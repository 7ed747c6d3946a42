"use client";
// The page's toast host and its success and failure notices.

import { CircleCheckIcon, InfoIcon, Loader2Icon, OctagonXIcon, TriangleAlertIcon } from "lucide-react";
import type * as React from "react";
import { Toaster as Sonner, toast } from "sonner";

/** The page's toast host, placed once by the root layout. */
export function Toaster() {
  return (
    <Sonner
      theme="dark"
      className="toaster group"
      mobileOffset={{ bottom: "calc(88px + env(safe-area-inset-bottom))" }}
      icons={{
        success: <CircleCheckIcon className="size-4 text-accent" />,
        info: <InfoIcon className="size-4" />,
        warning: <TriangleAlertIcon className="size-4" />,
        error: <OctagonXIcon className="size-4 text-destructive" />,
        loading: <Loader2Icon className="size-4 animate-spin" />,
      }}
      style={
        {
          "--normal-bg": "var(--surface)",
          "--normal-text": "var(--fg)",
          "--normal-border": "var(--border)",
          "--border-radius": "var(--radius)",
        } as React.CSSProperties
      }
      toastOptions={{
        classNames: {
          toast: "shadow-lg font-sans",
          title: "text-foreground",
          description: "!text-muted-foreground wrap-anywhere",
        },
      }}
    />
  );
}

export interface ToastAction {
  label: string;
  onClick: () => void;
}

/** A success notice with an optional action. */
export function toastSuccess(title: string, description?: string, action?: ToastAction): void {
  toast.success(title, {
    description,
    action: action ? { label: action.label, onClick: () => action.onClick() } : undefined,
  });
}

/** A failure notice. */
export function toastError(title: string, description?: string): void {
  toast.error(title, { description });
}
