import { QueryClient } from "@tanstack/react-query";

// Cache defaults: fresh for a minute, one retry a second later, no re-read
// on focus, unused data dropped after five minutes.
export const queryClient = new QueryClient({
  defaultOptions: {
    queries: {
      staleTime: 60_000,
      gcTime: 5 * 60_000,
      retry: 1,
      retryDelay: 1_000,
      refetchOnWindowFocus: false,
    },
  },
});
