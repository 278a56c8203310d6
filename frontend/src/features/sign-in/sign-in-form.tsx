import { useRef, useState, type FormEvent } from "react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { ArrowRight, Eye, EyeOff, Lock, Mail } from "lucide-react";
import { login } from "../../lib/bridge";
import { errorText } from "../../lib/error-text";
import { authStatusQuery } from "../../lib/queries";
import { Button } from "../../components/ui/button";
import { ErrorBox } from "../../components/ui/error-box";
import { FieldError, Input, Label } from "../../components/ui/input";
import { Spinner } from "../../components/ui/spinner";
import { checkSignIn } from "./sign-in-rules";

export function SignInForm() {
  const qc = useQueryClient();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [showPassword, setShowPassword] = useState(false);
  const [submitted, setSubmitted] = useState(false);
  const emailRef = useRef<HTMLInputElement>(null);
  const passwordRef = useRef<HTMLInputElement>(null);

  const signIn = useMutation({
    mutationFn: () => login(email, password),
    onSuccess: async (status) => {
      qc.setQueryData(authStatusQuery.queryKey, status);
      await qc.invalidateQueries({ queryKey: authStatusQuery.queryKey });
    },
  });

  // Checked on submit, then on every change.
  const errors = submitted ? checkSignIn(email, password) : {};

  function submit(e: FormEvent) {
    e.preventDefault();
    setSubmitted(true);
    const found = checkSignIn(email, password);
    if (found.email) return emailRef.current?.focus();
    if (found.password) return passwordRef.current?.focus();
    signIn.reset();
    signIn.mutate();
  }

  return (
    <form noValidate onSubmit={submit} className="space-y-4">
      <div>
        <Label htmlFor="email">Email</Label>
        <Input
          ref={emailRef}
          id="email"
          type="email"
          autoComplete="email"
          placeholder="you@yourcompany.com"
          icon={<Mail />}
          value={email}
          onChange={(e) => setEmail(e.target.value)}
          invalid={!!errors.email}
          aria-describedby={errors.email ? "email-error" : undefined}
        />
        <FieldError id="email-error">{errors.email}</FieldError>
      </div>
      <div>
        <Label htmlFor="password">Password</Label>
        <Input
          ref={passwordRef}
          id="password"
          type={showPassword ? "text" : "password"}
          autoComplete="current-password"
          placeholder="Enter your password"
          icon={<Lock />}
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          invalid={!!errors.password}
          aria-describedby={errors.password ? "password-error" : undefined}
          trailing={
            <button
              type="button"
              aria-label={showPassword ? "Hide password" : "Show password"}
              onClick={() => setShowPassword((v) => !v)}
              className="flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-muted hover:text-foreground"
            >
              {showPassword ? <EyeOff className="size-4" /> : <Eye className="size-4" />}
            </button>
          }
        />
        <FieldError id="password-error">{errors.password}</FieldError>
      </div>
      {signIn.isError && <ErrorBox>{errorText(signIn.error)}</ErrorBox>}
      <Button type="submit" size="lg" className="w-full" disabled={signIn.isPending}>
        {signIn.isPending ? (
          <>
            <Spinner /> Signing in…
          </>
        ) : (
          <>
            Sign in <ArrowRight />
          </>
        )}
      </Button>
    </form>
  );
}
