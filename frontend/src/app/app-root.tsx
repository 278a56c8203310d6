import { useQuery } from "@tanstack/react-query";
import { domAnimation, LazyMotion, MotionConfig } from "motion/react";
import { authStatusQuery, updateStatusQuery } from "../lib/queries";
import { Spinner } from "../components/ui/spinner";
import { SignInScreen } from "../features/sign-in/sign-in-screen";
import { screenFor } from "./screen-gate";
import { ScreenLoading, UpdateRequiredScreen } from "./lazy-screens";
import { SignedInLayout } from "./signed-in-layout";
import { TitleStrip } from "./title-strip";

// The page: the title strip over whichever screen the gate picks.
export function AppRoot() {
  const update = useQuery(updateStatusQuery);
  const auth = useQuery(authStatusQuery);
  const screen = screenFor({ update: update.data, authSettled: !auth.isPending, auth: auth.data });

  return (
    // Only the animation features the page uses (no layout animation), and
    // none that move things for someone who asked the system for less.
    <MotionConfig reducedMotion="user">
      <LazyMotion features={domAnimation} strict>
        <TitleStrip />
        {screen === "update-required" && (
          <ScreenLoading>
            <UpdateRequiredScreen status={update.data!} />
          </ScreenLoading>
        )}
        {screen === "loading" && (
          <div role="status" className="flex h-full items-center justify-center text-muted-foreground">
            <Spinner className="size-6" />
            <span className="sr-only">Loading Tavrix Sync Agent…</span>
          </div>
        )}
        {screen === "signed-in" && <SignedInLayout email={auth.data!.email} name={auth.data!.name} />}
        {screen === "sign-in" && <SignInScreen />}
      </LazyMotion>
    </MotionConfig>
  );
}
