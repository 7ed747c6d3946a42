"use client";
// The kit's dropdown menu on Base UI's: trigger, popup, items, check and radio items, labels and
// separators.

import { Menu } from "@base-ui/react/menu";
import { CheckIcon } from "lucide-react";
import * as React from "react";

import { cn, type KitProps } from "@/ui/cn";
import { FLOATING_MOTION } from "@/ui/motion";

export function DropdownMenu(props: React.ComponentProps<typeof Menu.Root>) {
  return <Menu.Root data-slot="dropdown-menu" {...props} />;
}

export function DropdownMenuTrigger(props: React.ComponentProps<typeof Menu.Trigger>) {
  return <Menu.Trigger data-slot="dropdown-menu-trigger" {...props} />;
}

export function DropdownMenuGroup(props: React.ComponentProps<typeof Menu.Group>) {
  return <Menu.Group data-slot="dropdown-menu-group" {...props} />;
}

export type DropdownMenuContentProps = KitProps<React.ComponentProps<typeof Menu.Popup>> &
  Pick<React.ComponentProps<typeof Menu.Positioner>, "side" | "sideOffset" | "align" | "alignOffset">;

/** The menu's popup, in a portal below its trigger, exactly as wide as the trigger but at least 8rem. */
export function DropdownMenuContent({ side = "bottom", sideOffset = 4, align = "start", alignOffset = 0, className, ...props }: DropdownMenuContentProps) {
  return (
    <Menu.Portal data-slot="dropdown-menu-portal">
      <Menu.Positioner
        data-slot="dropdown-menu-positioner"
        className="z-50 outline-none"
        side={side}
        sideOffset={sideOffset}
        align={align}
        alignOffset={alignOffset}
      >
        <Menu.Popup
          data-slot="dropdown-menu-content"
          className={cn(
            "max-h-(--available-height) w-(--anchor-width) min-w-32 overflow-x-hidden overflow-y-auto rounded-lg",
            "bg-surface p-1 text-foreground shadow-md ring-1 ring-foreground/10 outline-none",
            FLOATING_MOTION,
            className,
          )}
          {...props}
        />
      </Menu.Positioner>
    </Menu.Portal>
  );
}

const ITEM =
  "relative flex cursor-default items-center gap-1.5 rounded-md px-1.5 py-1 text-callout outline-none select-none " +
  "data-[highlighted]:bg-accent data-[highlighted]:text-accent-foreground " +
  "data-[disabled]:pointer-events-none data-[disabled]:opacity-50 " +
  "[&_svg]:pointer-events-none [&_svg]:shrink-0 [&_svg:not([class*='size-'])]:size-4";

// The room on the right of checkbox and radio items where the check mark shows.
function CheckMark({ children }: { children: React.ReactNode }) {
  return <span className="pointer-events-none absolute right-2 flex size-3.5 items-center justify-center">{children}</span>;
}

export type DropdownMenuItemProps = KitProps<React.ComponentProps<typeof Menu.Item>> & {
  variant?: "default" | "destructive";
};

export function DropdownMenuItem({ className, variant = "default", ...props }: DropdownMenuItemProps) {
  return (
    <Menu.Item
      data-slot="dropdown-menu-item"
      data-variant={variant}
      className={cn(
        ITEM,
        variant === "destructive" &&
          "text-destructive data-[highlighted]:bg-destructive/10 data-[highlighted]:text-destructive dark:data-[highlighted]:bg-destructive/20",
        className,
      )}
      {...props}
    />
  );
}

export function DropdownMenuCheckboxItem({ className, children, ...props }: KitProps<React.ComponentProps<typeof Menu.CheckboxItem>>) {
  return (
    <Menu.CheckboxItem data-slot="dropdown-menu-checkbox-item" className={cn(ITEM, "pr-8", className)} {...props}>
      {children}
      <CheckMark>
        <Menu.CheckboxItemIndicator data-slot="dropdown-menu-checkbox-item-indicator">
          <CheckIcon />
        </Menu.CheckboxItemIndicator>
      </CheckMark>
    </Menu.CheckboxItem>
  );
}

export function DropdownMenuRadioGroup(props: React.ComponentProps<typeof Menu.RadioGroup>) {
  return <Menu.RadioGroup data-slot="dropdown-menu-radio-group" {...props} />;
}

export function DropdownMenuRadioItem({ className, children, ...props }: KitProps<React.ComponentProps<typeof Menu.RadioItem>>) {
  return (
    <Menu.RadioItem data-slot="dropdown-menu-radio-item" className={cn(ITEM, "pr-8", className)} {...props}>
      {children}
      <CheckMark>
        <Menu.RadioItemIndicator data-slot="dropdown-menu-radio-item-indicator">
          <CheckIcon />
        </Menu.RadioItemIndicator>
      </CheckMark>
    </Menu.RadioItem>
  );
}

/** A heading inside a menu (not tied to a group). */
export function DropdownMenuLabel({ className, ...props }: React.ComponentProps<"div">) {
  return (
    <div
      data-slot="dropdown-menu-label"
      role="presentation"
      className={cn("px-1.5 py-1 text-caption font-medium text-muted-foreground", className)}
      {...props}
    />
  );
}

export function DropdownMenuSeparator({ className, ...props }: KitProps<React.ComponentProps<typeof Menu.Separator>>) {
  return <Menu.Separator data-slot="dropdown-menu-separator" className={cn("-mx-1 my-1 h-px bg-border", className)} {...props} />;
}
