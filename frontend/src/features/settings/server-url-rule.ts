// The default server, shown as the example address.
export const exampleServerURL = "https://app.tavrix.io";

// The error for a server URL field, or undefined when it holds an absolute URL.
export function checkServerURL(value: string): string | undefined {
  try {
    new URL(value.trim());
    return undefined;
  } catch {
    return `Enter a valid URL, e.g. ${exampleServerURL}`;
  }
}
