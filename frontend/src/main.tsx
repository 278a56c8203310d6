import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import "./index.css";
import { queryClient } from "./lib/query-client";
import { authStatusQuery, updateStatusQuery } from "./lib/queries";
import { detectPlatform, installContextMenuRule } from "./lib/platform";
import { AppRoot } from "./app/app-root";

// The first screen waits on these reads: index.html has sent them already
// (their replies go to these queries), and they are cached before React
// mounts instead of asked from its effects after the first paint.
void queryClient.prefetchQuery(updateStatusQuery);
void queryClient.prefetchQuery(authStatusQuery);
void detectPlatform();
installContextMenuRule();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QueryClientProvider client={queryClient}>
      <AppRoot />
    </QueryClientProvider>
  </StrictMode>,
);
