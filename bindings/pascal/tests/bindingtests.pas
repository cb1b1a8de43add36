{ The Pascal binding against the virtual printer: a whole receipt, the errors a program sees, the
  services and the library's information. Prints PASS or FAIL per case and a closing count.
  Usage: bindingtests TARVIK-PRINTER WORK-FOLDER   (Linux; libquenda.so.1 on the library path) }
program BindingTests;
{$MODE DELPHI}{$CODEPAGE UTF8}{$H+}
uses cwstring, SysUtils, Classes, Process, Tarvik;

function setenv(Name, Value: PAnsiChar; Overwrite: LongInt): LongInt; cdecl; external 'c';

type
  TCase = procedure;

var
  Printer: TTarvikPrinter;
  JournalPath, ErrPath, ControlPath: string;
  Passed, Failed: Integer;

procedure Expect(Condition: Boolean; const What: string);
begin
  if not Condition then raise Exception.Create(What);
end;

type
  TDocuments = array of UnicodeString;

{ The finished documents of the journal (UTF-8), each a text of lines ending in #10, runs of spaces
  squeezed. }
function Documents: TDocuments;
var
  Lines: TStringList;
  I: Integer;
  S: UnicodeString;
begin
  Result := nil;
  if not FileExists(JournalPath) then Exit;
  Lines := TStringList.Create;
  try
    Lines.LoadFromFile(JournalPath);
    for I := 0 to Lines.Count - 1 do
    begin
      S := UTF8Decode(Trim(Lines[I]));
      while Pos('  ', S) > 0 do S := UnicodeStringReplace(S, '  ', ' ', [rfReplaceAll]);
      if Copy(S, 1, 5) = '==== ' then
      begin
        SetLength(Result, Length(Result) + 1);
        Result[High(Result)] := '';
      end
      else if Length(Result) > 0 then Result[High(Result)] := Result[High(Result)] + S + #10;
    end;
  finally
    Lines.Free;
  end;
end;

function DocumentCount: Integer;
begin
  Result := Length(Documents);
end;

{ The one document printed since Before documents, checked for each of the lines. }
procedure ExpectNewDocument(Before: Integer; const Lines: array of UnicodeString);
var
  D: TDocuments;
  I: Integer;
  Paper: UnicodeString;
begin
  D := Documents;
  Expect(Length(D) = Before + 1, Format('expected one new document, the journal has %d', [Length(D) - Before]));
  Paper := #10 + D[High(D)];
  for I := Low(Lines) to High(Lines) do
    Expect(Pos(#10 + Lines[I] + #10, Paper) > 0, UTF8Encode('the paper lacks "' + Lines[I] + '":' + Paper));
end;

procedure WholeReceipt;
var
  Before: Integer;
begin
  Before := DocumentCount;
  Printer.OpenReceipt('Sklep Pod Lipą', 'ul. Żółkiewskiego 5, Kraków');
  Expect(Printer.Status and fpsReceiptInProgress <> 0, 'no receipt in progress after the opening');
  Printer.AddLine('Chleb żytni', '2', 'szt', '4.50', 'A', '9.00');
  Printer.AddLine('Masło extra 200 g', '1', 'szt', '7,99', 'A', '7.99');
  Printer.AddLine('Gruszki klapsy', '1,25', 'kg', '6.80', 'B', '8.50');
  Printer.AddLine('Woda źródlana 1,5 l', '6', 'szt', '0.58', 'B', '3.48');
  Printer.AddPack(1, 6, '0.50');
  Printer.ReturnPack(1, 2, '0.50');
  Printer.AddPayment(2, '20.00', 'Karta');
  Printer.AddPayment(0, '20', 'Gotówka');
  Printer.CloseReceiptEx('28.97');
  Expect(Printer.Status and fpsReceiptInProgress = 0, 'a receipt in progress after the close');
  ExpectNewDocument(Before, ['Sklep Pod Lipą', 'ul. Żółkiewskiego 5, Kraków', 'Chleb żytni',
    '2 szt x 4,50 9,00 A', '1,25 kg x 6,80 8,50 B', 'Woda źródlana 1,5 l', 'SUMA PLN 28,97',
    'KAUCJE POBRANE 3,00', 'KAUCJE ZWRÓCONE -1,00', 'DO ZAPŁATY 30,97', 'Karta 20,00', 'Gotówka 20,00',
    'RESZTA 9,03']);
end;

procedure PlainClose;
var
  Before: Integer;
begin
  Before := DocumentCount;
  Printer.OpenReceipt('Kiosk');
  Printer.AddLine('Gazeta', '1', '', '3.20', 'B', '3.20');
  Printer.CloseReceipt('3.20', 'Dziękujemy, zapraszamy ponownie');
  ExpectNewDocument(Before, ['SUMA PLN 3,20', 'Dziękujemy, zapraszamy ponownie']);
end;

procedure WrongEncoding;
const
  Texts: array[0..2] of UnicodeString = ('Jalapeño', 'Herbata → 2', 'Chleb'#0'żytni');
  { The character itself shows as the system's code page allows; its code always does. }
  Words: array[0..2] of string = ('(U+00F1) has no byte in Windows-1250', '(U+2192) has no byte', 'zero character');
var
  I, Before: Integer;
  Raised: Boolean;
begin
  for I := Low(Texts) to High(Texts) do
  begin
    Before := DocumentCount;
    Printer.OpenReceipt('Sklep');
    Printer.AddLine('Chleb', '1', 'szt', '4.50', 'A', '4.50');
    Raised := False;
    try
      Printer.AddLine(Texts[I], '1', 'szt', '1.00', 'A', '1.00');
    except
      on E: EEncodingError do
      begin
        Raised := True;
        Expect(Pos(Words[I], E.Message) > 0, 'message: ' + E.Message);
      end;
    end;
    Expect(Raised, 'no EEncodingError for case ' + IntToStr(I));
    Printer.CancelReceipt;
    ExpectNewDocument(Before, ['Chleb', 'PARAGON ANULOWANY']);
  end;
  Expect(ToWindows1250('Zażółć €') = RawByteString('Za'#$BF#$F3#$B3#$E6' '#$80), 'Windows-1250 bytes of Polish letters');
end;

procedure NoReceipt; begin Printer.AddLine('Chleb', '1', 'szt', '4.50', 'A', '4.50'); end;
procedure UnknownRate;
begin
  Printer.OpenReceipt('Sklep');
  Printer.AddLine('Chleb', '1', 'szt', '4.50', 'Z', '4.50');
end;
procedure ShortPayment;
begin
  Printer.OpenReceipt('Sklep');
  Printer.AddLine('Chleb', '1', 'szt', '4.50', 'A', '4.50');
  Printer.AddPayment(0, '4.00', 'Gotówka');
  Printer.CloseReceiptEx('4.50');
end;
procedure BadForm; begin Printer.AddPayment(8, '1'); end;

procedure FailingCalls;
const
  Calls: array[0..3] of TCase = (NoReceipt, UnknownRate, ShortPayment, BadForm);
  Functions: array[0..3] of string = ('FP_ADDTORECEIPT', 'FP_ADDTORECEIPT', 'FP_CLOSERECEIPTEX', 'FP_ADDPAYMENT');
  Codes: array[0..3] of Integer = (11, 35, 22, 24);
var
  I: Integer;
  Raised: Boolean;
begin
  for I := Low(Calls) to High(Calls) do
  begin
    Raised := False;
    try
      Calls[I]();
    except
      on E: ETarvikError do
      begin
        Raised := True;
        Expect((E.FunctionName = Functions[I]) and (E.Code = Codes[I]),
          Format('got %s, expected %s %d', [E.Message, Functions[I], Codes[I]]));
        Expect((E.DriverMessage = ErrorMessage(Codes[I])) and (E.DriverMessage <> ''), 'message of ' + E.FunctionName);
      end;
    end;
    Expect(Raised, 'no ETarvikError from ' + Functions[I]);
    if Printer.Status and fpsReceiptInProgress <> 0 then Printer.CancelReceipt;
  end;
end;

{ One line of the virtual printer's fault language, in force once the printer has answered it. }
procedure Fault(const Line: string);
var
  Err: TStringList;
  Answered, I: Integer;
  Control: TextFile;
begin
  Err := TStringList.Create;
  try
    Err.LoadFromFile(ErrPath);
    Answered := Err.Count;
    AssignFile(Control, ControlPath);
    Append(Control);
    WriteLn(Control, Line);
    CloseFile(Control);
    for I := 1 to 200 do
    begin
      Err.LoadFromFile(ErrPath);
      if Err.Count > Answered then Exit;
      Sleep(10);
    end;
  finally
    Err.Free;
  end;
  raise Exception.Create('the virtual printer did not take ' + Line);
end;

procedure FailuresNameTheirCause;
const
  Faults: array[0..3] of string = ('paper-out on', 'busy on', 'dle-answer 00', 'enq-answer 66');
  Codes: array[0..3] of Integer = (9, 5, 5, 5);
  Words: array[0..3] of string = ('paper out', 'the printer is busy', 'the printer does not answer',
    'the printer still holds a receipt');
var
  I: Integer;
  Raised: Boolean;
begin
  for I := Low(Faults) to High(Faults) do
  begin
    Raised := False;
    try
      Fault(Faults[I]);
      if I = 3 then Fault('error 9 next 1');  { a receipt held, and the drawer refused }
      try
        Printer.OpenDrawer;
      except
        on E: ETarvikError do
        begin
          Raised := True;
          Expect((E.Code = Codes[I]) and (Pos(Words[I], E.Cause) = 1) and (Pos('cause: ' + Words[I], E.Message) > 0),
            Faults[I] + ': ' + E.Message);
        end;
      end;
    finally
      Fault('clear');
    end;
    Expect(Raised, Faults[I] + ': no ETarvikError');
  end;
end;

procedure FailedOpeningCancelsTheReceiptThePrinterHolds;
var
  Raised: Boolean;
begin
  Raised := False;
  Fault('paper-out on');
  try
    try
      Printer.OpenReceipt('Sklep');
    except
      on E: ETarvikError do
      begin
        Raised := True;
        Expect((E.Code = 9) and (Pos('paper out', E.Cause) = 1)
          and (Pos('a cancel was sent for the receipt the printer held', E.Message) > 0), E.Message);
      end;
    end;
  finally
    Fault('clear');
  end;
  Expect(Raised, 'no ETarvikError from the opening');
  Expect(Printer.Status and fpsReceiptInProgress = 0, 'the printer still holds the receipt');
end;

procedure LongHeader; begin Printer.OpenReceipt(UnicodeString(StringOfChar('x', 41))); end;
procedure LongNumber; begin Printer.OpenReceiptNumber(UnicodeString(StringOfChar('7', 40))); end;
procedure LongName; begin Printer.AddLine(UnicodeString(StringOfChar('x', 41)), '1', 'szt', '1', 'A', '1'); end;
procedure LongUnit; begin Printer.AddLine('Chleb', '1', 'sztuk', '1', 'A', '1'); end;
procedure LongFooter; begin Printer.CloseReceipt('1', '', UnicodeString(StringOfChar('x', 41))); end;
procedure LongPaymentName; begin Printer.AddPayment(1, '1', 'Karta płatnicza Visa'); end;
procedure LongCashierNumber; begin Printer.Login('123456789', 'Anna'); end;
procedure LongCashierName; begin Printer.Login('7', 'Anna Maria Zofia Wójcik-Kowalewska'); end;

procedure TextsLongerThanTheirFieldAreRefused;
const
  Calls: array[0..7] of TCase = (LongHeader, LongNumber, LongName, LongUnit, LongFooter, LongPaymentName,
    LongCashierNumber, LongCashierName);
  Keeps: array[0..7] of Integer = (40, 39, 40, 4, 40, 15, 8, 32);
var
  I, Before: Integer;
  Raised: Boolean;
begin
  Before := DocumentCount;
  for I := Low(Calls) to High(Calls) do
  begin
    Raised := False;
    try
      Calls[I]();
    except
      on E: EArgumentException do
      begin
        Raised := True;
        Expect(Pos('the printer keeps ' + IntToStr(Keeps[I]), E.Message) > 0, E.Message);
      end;
    end;
    Expect(Raised, Format('case %d: no EArgumentException', [I]));
  end;
  Expect((DocumentCount = Before) and (Printer.Status and fpsReceiptInProgress = 0), 'something was sent');
end;

procedure StatusAndInformation;
var
  Word: LongWord;
  Description, Version, ShortName: UnicodeString;
  Dates: Boolean;
begin
  Word := Printer.Status;
  Expect(Word and fpsAlwaysSet = fpsAlwaysSet, Format('status word %.8x', [Word]));
  Expect(Word and not (fpsAlwaysSet or fpsFiscalMode) = 0, Format('status word %.8x', [Word]));
  Printer.DriverInfo(Description, Version, ShortName);
  Expect((Description = 'Sterownik Ardel Quenda') and (Version = '1.4.2.35') and (ShortName = 'Quenda'),
    UTF8Encode('driver info ' + Description + '|' + Version + '|' + ShortName));
  Expect((Printer.ReportName(1, Dates) = 'Raport dobowy') and not Dates, 'report type 1');
  Expect((Printer.ReportName(2, Dates) = 'Raport szczegółowy') and Dates, 'report type 2');
  Expect(ErrorMessage(9999) = 'Błąd nieokreślony', 'message of an unknown code');
end;

procedure Services;
var
  Err: TStringList;
  Display: array of UnicodeString;
  I, Before: Integer;
  D: TDocuments;
  Raised: Boolean;
begin
  Printer.Login('7', 'Anna');
  Printer.ShowDisplay('Dzień dobry!', 'Zażółć');
  Err := TStringList.Create;
  Err.LoadFromFile(ErrPath);
  SetLength(Display, 0);
  for I := 0 to Err.Count - 1 do
    if Copy(Err[I], 1, 24) = 'tarvik-printer: display ' then
    begin
      SetLength(Display, Length(Display) + 1);
      Display[High(Display)] := UTF8Decode(Copy(Err[I], 25, MaxInt));
    end;
  Err.Free;
  Expect((Length(Display) >= 2) and (Display[High(Display) - 1] = '|Dzień dobry!        |')
    and (Display[High(Display)] = '|Zażółć              |'), 'display lines');
  Printer.ClearDisplay;
  Printer.ShowClock;
  Printer.OpenDrawer;
  Before := DocumentCount;
  Printer.DailyReport;
  Printer.PeriodReport(EncodeDate(2026, 12, 1), EncodeDate(2026, 12, 12));
  Printer.Status;  { the reports are not confirmed; a status reading comes after them }
  D := Documents;
  Expect((Length(D) = Before + 2) and (Pos('RAPORT FISKALNY DOBOWY', D[Before]) > 0), 'the two reports');
  Raised := False;
  try
    Printer.PeriodReport(EncodeDate(2050, 1, 1), EncodeDate(2050, 1, 2));
  except
    on E: ETarvikError do Raised := E.Code = 1;
  end;
  Expect(Raised, 'a date out of range: no ETarvikError with code 1');
  Printer.ReleasePort;
  Printer.Status;
end;

procedure RunCase(const Name: string; Test: TCase);
begin
  try
    Test();
    WriteLn('PASS ', Name);
    Inc(Passed);
  except
    on E: Exception do
    begin
      WriteLn('FAIL ', Name, ': ', E.Message);
      Inc(Failed);
    end;
  end;
end;

var
  Work, Link: string;
  Reg: TStringList;
  VirtualPrinter: TProcess;
  I: Integer;
begin
  Work := ExpandFileName(ParamStr(2));
  ForceDirectories(Work);
  Link := Work + '/printer';
  JournalPath := Work + '/journal.txt';
  ErrPath := Work + '/printer.err';
  ControlPath := Work + '/control';
  DeleteFile(JournalPath);
  Reg := TStringList.Create;
  Reg.Text := 'Windows Registry Editor Version 5.00'#10#10'[HKEY_CURRENT_USER\Software\Korvan\Tarvik]'#10 +
    '"Port"="' + Link + '"';
  Reg.SaveToFile(Work + '/user.reg');
  Reg.Free;
  setenv('TARVIK_USER_REG', PAnsiChar(AnsiString(Work + '/user.reg')), 1);
  setenv('TARVIK_MACHINE_REG', PAnsiChar(AnsiString(Work + '/machine.reg')), 1);

  VirtualPrinter := TProcess.Create(nil);
  VirtualPrinter.Executable := 'sh';
  VirtualPrinter.Parameters.Add('-c');
  VirtualPrinter.Parameters.Add('exec "$0" --link "$1" --journal "$2" --model 0 --control "$5" >"$3" 2>"$4"');
  VirtualPrinter.Parameters.Add(ParamStr(1));
  VirtualPrinter.Parameters.Add(Link);
  VirtualPrinter.Parameters.Add(JournalPath);
  VirtualPrinter.Parameters.Add(Work + '/paper.txt');
  VirtualPrinter.Parameters.Add(ErrPath);
  VirtualPrinter.Parameters.Add(ControlPath);
  VirtualPrinter.Execute;
  for I := 1 to 100 do
  begin
    if FileExists(Link) and FileExists(ControlPath) then Break;
    Sleep(50);
  end;

  Printer := TTarvikPrinter.Create;
  try
    RunCase('a whole receipt: Polish letters, two rates, packs, payments, extended close', WholeReceipt);
    RunCase('a plain close with a footer', PlainClose);
    RunCase('a character without a Windows-1250 byte: EEncodingError naming it', WrongEncoding);
    RunCase('failing calls: ETarvikError with the code and the driver''s message', FailingCalls);
    RunCase('a failed call names its cause: paper out, busy, not answering, a receipt held', FailuresNameTheirCause);
    RunCase('a failed opening sends a cancel for the receipt the printer holds',
      FailedOpeningCancelsTheReceiptThePrinterHolds);
    RunCase('texts longer than their printed field refused before sending', TextsLongerThanTheirFieldAreRefused);
    RunCase('status word and the library''s information', StatusAndInformation);
    RunCase('login, display, clock, drawer, reports, port release', Services);
  finally
    try Printer.ReleasePort; except on ETarvikError do ; end;
    Printer.Free;
    VirtualPrinter.Terminate(0);
    VirtualPrinter.WaitOnExit;
    VirtualPrinter.Free;
  end;
  WriteLn('pascal: ', Passed, ' passed, ', Failed, ' failed');
  if Failed > 0 then Halt(1);
end.
