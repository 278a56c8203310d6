import { useEffect, useState } from "react";
import { detectPlatform } from "./platform";
import type { Platform } from "./records";

export function usePlatform(): Platform {
  const [platform, setPlatform] = useState<Platform>(
    () => (document.documentElement.dataset.platform as Platform | undefined) ?? "web",
  );
  useEffect(() => {
    let live = true;
    void detectPlatform().then((p) => live && setPlatform(p));
    return () => {
      live = false;
    };
  }, []);
  return platform;
}
