"use client";
// The kit's modal dialog on Base UI's: backdrop and centred popup, header, footer, title and
// description.

import { Dialog as BaseDialog } from "@base-ui/react/dialog";
import { XIcon } from "lucide-react";
import * as React from "react";

import { Button } from "@/ui/button";
import { cn, type KitProps } from "@/ui/cn";
import { POPUP_MOTION } from "@/ui/motion";

/** Holds the open state (`open`, `onOpenChange`); renders nothing by itself. */
export function Dialog(props: React.ComponentProps<typeof BaseDialog.Root>) {
  return <BaseDialog.Root data-slot="dialog" {...props} />;
}

export function DialogTrigger(props: React.ComponentProps<typeof BaseDialog.Trigger>) {
  return <BaseDialog.Trigger data-slot="dialog-trigger" {...props} />;
}

export function DialogClose(props: React.ComponentProps<typeof BaseDialog.Close>) {
  return <BaseDialog.Close data-slot="dialog-close" {...props} />;
}

export type DialogContentProps = KitProps<React.ComponentProps<typeof BaseDialog.Popup>> & {
  /** The close button in the top right corner; shown unless false. */
  showCloseButton?: boolean;
};

/** The backdrop and the centred popup, in a portal. */
export function DialogContent({ className, children, showCloseButton = true, ...props }: DialogContentProps) {
  return (
    <BaseDialog.Portal data-slot="dialog-portal">
      <BaseDialog.Backdrop
        data-slot="dialog-overlay"
        className={cn(
          "fixed inset-0 z-50 bg-black/10 supports-[backdrop-filter]:backdrop-blur-[4px]",
          "transition-opacity duration-100 data-[starting-style]:opacity-0 data-[ending-style]:opacity-0",
        )}
      />
      <BaseDialog.Popup
        data-slot="dialog-content"
        className={cn(
          "fixed top-1/2 left-1/2 z-50 grid w-full max-w-[calc(100%-2rem)] max-h-[calc(100%-2rem)] -translate-x-1/2",
          "-translate-y-1/2 gap-4 overflow-x-hidden overflow-y-auto rounded-xl bg-surface p-4 text-callout text-foreground",
          "ring-1 ring-foreground/10 outline-none sm:max-w-sm",
          POPUP_MOTION,
          className,
        )}
        {...props}
      >
        {children}
        {showCloseButton && (
          <BaseDialog.Close data-slot="dialog-close" render={<Button variant="ghost" size="icon-sm" className="absolute top-2 right-2" />}>
            <XIcon />
            <span className="sr-only">Close</span>
          </BaseDialog.Close>
        )}
      </BaseDialog.Popup>
    </BaseDialog.Portal>
  );
}

export function DialogHeader({ className, ...props }: React.ComponentProps<"div">) {
  return <div data-slot="dialog-header" className={cn("flex flex-col gap-2", className)} {...props} />;
}

export function DialogFooter({ className, ...props }: React.ComponentProps<"div">) {
  return (
    <div
      data-slot="dialog-footer"
      className={cn("-mx-4 -mb-4 flex flex-col-reverse gap-2 rounded-b-xl border-t bg-border/50 p-4", "sm:flex-row sm:justify-end", className)}
      {...props}
    />
  );
}

export function DialogTitle({ className, ...props }: KitProps<React.ComponentProps<typeof BaseDialog.Title>>) {
  return <BaseDialog.Title data-slot="dialog-title" className={cn("text-body leading-none font-medium", className)} {...props} />;
}

export function DialogDescription({ className, ...props }: KitProps<React.ComponentProps<typeof BaseDialog.Description>>) {
  return (
    <BaseDialog.Description
      data-slot="dialog-description"
      className={cn("text-callout text-muted-foreground [&_a]:underline [&_a]:underline-offset-3", className)}
      {...props}
    />
  );
}
