import { useQuery } from "@tanstack/react-query";
import { appInfoQuery } from "../../lib/queries";
import { Logo } from "../../components/ui/logo";
import { SignInForm } from "./sign-in-form";
import { cn } from "../../lib/cn";

export function SignInScreen() {
  return (
    <div className="flex h-full">
      <BrandPane />
      <div className="relative flex flex-1 flex-col">
        <div className="drag-region h-10 shrink-0" />
        <div className="flex flex-1 items-center justify-center overflow-y-auto px-6 pb-10">
          <div className="w-full max-w-[24rem] animate-fade-up">
            <div className="mb-8 lg:hidden">
              <Logo size={36} />
            </div>
            <h1 className="text-[28px] leading-tight font-bold tracking-tight">Welcome back</h1>
            <p className="mt-1.5 mb-8 text-sm text-muted-foreground">Sign in to your account to continue.</p>
            <SignInForm />
            <p className="mt-10 text-center text-xs text-muted-foreground">Tavrix Sync Agent · Desktop</p>
          </div>
        </div>
      </div>
    </div>
  );
}

function BrandPane() {
  const info = useQuery(appInfoQuery);
  return (
    <div
      className="relative hidden w-[45%] shrink-0 flex-col overflow-hidden text-white lg:flex"
      style={{ background: "linear-gradient(135deg, #1a56ff 0%, #2563eb 50%, #1040cc 100%)" }}
    >
      <div className="drag-region h-10 shrink-0" />
      <div
        aria-hidden="true"
        className="pointer-events-none absolute inset-0"
        style={{
          backgroundImage: "radial-gradient(rgb(255 255 255 / 0.03) 1.5px, transparent 1.5px)",
          backgroundSize: "32px 32px",
        }}
      />
      {[
        "-top-24 -right-20 size-80",
        "top-1/2 -left-28 size-72 [animation-delay:2s]",
        "-right-16 -bottom-28 size-96 [animation-delay:4s]",
      ].map((c) => (
        <div
          key={c}
          aria-hidden="true"
          className={cn("pointer-events-none absolute animate-float rounded-full bg-white/[0.07]", c)}
        />
      ))}
      <div className="relative flex flex-1 flex-col px-12 pb-10">
        <Logo size={36} tone="white" />
        <div className="mt-auto mb-auto max-w-md">
          <h2 className="text-[40px] leading-[1.1] font-bold tracking-tight">
            Tally meets
            <br />
            <span className="text-white/80">Tavrix — in sync.</span>
          </h2>
          <p className="mt-5 text-[15px] leading-relaxed text-white/80">
            Seamlessly sync your Tally data with Tavrix. Invoices, ledgers, and stock — always up-to-date, always
            secure.
          </p>
        </div>
        <div className="inline-flex w-fit items-center gap-2 rounded-full border border-white/20 bg-white/10 px-3 py-1.5 text-xs font-medium backdrop-blur-sm">
          <span className="size-1.5 animate-soft-pulse rounded-full bg-success-400" />
          Sync Agent {info.data?.version ?? ""}
        </div>
      </div>
    </div>
  );
}
