// The logo mark, drawn from the same file the shells use as window icon.
export function LogoMark({ size = 28 }: { size?: number }) {
  return <img src="/logo-mark.svg" width={size} height={size} alt="" draggable={false} />;
}
