// How a failed call becomes display text: a plain text as it is, an error
// object by its message, anything else as a generic sentence.
export function errorText(err: unknown): string {
  if (typeof err === "string") return err;
  if (err instanceof Error) return err.message;
  return "Something went wrong";
}
